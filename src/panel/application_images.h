#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Every image name the application's panel pages ask the skin for, with their colour and size
// suffixes as the pages write them ("Menu_delete[40,50]", "OutQ_Q#FF999999"). The panel loads
// them at creation; the default skin's test checks that each has a picture.
const std::vector<std::string>& ApplicationImageNames();

// The toolkit's own image names: its common set (FrameworkImageNames) plus what its dialogs,
// floating pages, keyboard and LED widget ask for.
// FIXME: the dialog and keyboard names belong to the toolkit; they move there with its dialogs.
const std::vector<std::string>& ToolkitImageNames();

// The file part of an image name: the text before the first '#', '(' or '[', as the image
// service reads it. The skin holds one picture per base name; suffixes recolour or scale it.
std::string ImageBaseName(std::string_view name);

}  // namespace vellora
