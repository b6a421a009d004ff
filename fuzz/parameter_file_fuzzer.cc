// Reads arbitrary bytes as a parameter file, then checks that what was read is written and read
// back unchanged. Links vellora_framework (and through it vellora_platform).
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/parameter.h"
#include "framework/parameter_registry.h"
#include "platform/file.h"

namespace {

using vellora::kUnbound;
using vellora::ParameterRegistry;
using vellora::TQFparameter;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("vellora-parameter-fuzz-" + std::to_string(::getpid())))
                           .string();
    vellora::platform::MakeDirectory(path);
    return path;
  }();
  return folder;
}

// One parameter of every kind, all stored in Fuzz.par.
struct FuzzParameters {
  ParameterRegistry registry{Folder()};
  std::atomic<uint8_t> unit{0};
  std::atomic<int16_t> timer{0};
  std::atomic<float> scale{0};
  TQFparameter all[13] = {
      {"Fuzz.Unit", 0, 1, 1, &unit, 1, "", {"<inch>", "cm", "mm"}, &registry},
      {"Fuzz.Timer", 1, 10, 100, &timer, 2, "%.0lf", {}, &registry},
      {"Fuzz.Width", 10, 0, 1800, kUnbound<int32_t>, 3, "%.0lf", {}, &registry},
      {"Fuzz.Free", 0, 0, 0, kUnbound<uint32_t>, 4, "%.0lf", {}, &registry},
      {"Fuzz.Offset", -100, 0, 100, kUnbound<int8_t>, 5, "%.0lf", {}, &registry},
      {"Fuzz.Count", 0, 0, 0, kUnbound<uint16_t>, 0, "%.0lf", {}, &registry},
      {"Fuzz.Scale", 0, 1, 10, &scale, 6, "%.3lf", {}, &registry},
      {"Fuzz.Distance", 0, 0, 0, kUnbound<double>, 7, "%.2f", {}, &registry},
      {"Fuzz.Title", "none", nullptr, 8, "%s", "/", &registry},
      {"Fuzz.Address", "", nullptr, 9, "%N", {}, &registry},
      {"Fuzz.Clock", "", nullptr, 10, "%T", {}, &registry},
      {"Fuzz.Day", "", nullptr, 11, "%D", {}, &registry},
      {"Fuzz", 0, 0, 0, kUnbound<uint8_t>, 0, "", {"a", "b"}, &registry},
  };

  void Load() {
    registry.Load();
    registry.Stop();  // the test saves by itself
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!vellora::platform::WriteFileAtomic(Folder() + "/Fuzz.par", input).ok()) return 0;

  std::vector<std::string> saved;
  {
    FuzzParameters first;
    first.Load();
    for (TQFparameter& parameter : first.all) {
      parameter.DisplayText();
      parameter.ToJson();
      // Once stored and read, a value must come back as it was stored.
      parameter.SetText(parameter.SaveText(), /*notify=*/false);
      saved.push_back(parameter.SaveText());
    }
    first.all[0].SetNumber(first.all[0].value());  // the file is written even if nothing changed
    first.registry.Save(/*scan=*/true);
  }
  FuzzParameters second;
  second.Load();
  for (size_t i = 0; i < saved.size(); ++i) {
    std::string again = second.all[i].SaveText();
    if (again != saved[i]) {
      std::fprintf(stderr, "%s: saved \"%s\", read back \"%s\"\n", second.all[i].name().c_str(),
                   saved[i].c_str(), again.c_str());
      std::abort();
    }
  }
  return 0;
}
