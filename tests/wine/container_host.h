// A container of our own that embeds the control as form designers and browser pages do.
#pragma once

#include <windows.h>

namespace wine_container {

// Creates the control from module's class factory and takes it through a container's life:
// site first, new state, extent, event sink, in-place and UI activation with a frame and a
// document window, drawing, keyboard, deactivation, saving to and loading from a stream and a
// property bag. Needs COM initialised on the calling thread.
void ControlEmbeddedAsContainersDo(HMODULE module);

}  // namespace wine_container
