// The program: the print-job buffer with its operator panel.
#include "panel/program.h"

int main(int argc, char** argv) { return vellora::RunProgram(argc, argv); }
