#pragma once
// The Qt side of the platform layer: message boxes.
namespace platform {

// Installs the modal warning box, the notice and the exception display as real
// message boxes.
void InstallQtMessageBoxes();

}  // namespace platform
