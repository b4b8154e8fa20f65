#pragma once
// The Qt side of the platform layer: message boxes and the system clipboard.
#include <memory>

#include "platform/TextBox.h"

namespace platform {

// Installs the modal warning box and the exception display as real message boxes.
void InstallQtMessageBoxes();
// The desktop's clipboard. A refused read gives nothing; a refused write is
// noticed by reading back.
std::unique_ptr<Clipboard> MakeQtClipboard();

}  // namespace platform
