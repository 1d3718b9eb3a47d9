#pragma once
#include <memory>

namespace kit {

class PhotoLibrary;

// In the window the system asks in person before an app deletes photographs: an alert over the
// top screen, "Allow “<app>” to delete this photo?" (or "… these N photos?") with "Don’t Allow"
// and "Delete". Installs that question as `library`'s deletion confirmation. Headless, the library
// keeps its default (the simulated device's "confirmDeletion").
void installDeletionConfirmationDialog(PhotoLibrary& library);

}  // namespace kit
