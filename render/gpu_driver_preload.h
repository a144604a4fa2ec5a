#pragma once
// The system's GPU drivers, loaded ahead of the GPU device.
//
// Creating the device makes SDL set up the Vulkan loader twice (once to see
// that it works, once for the device), and each time the loader opens and
// links every installed driver anew, then closes them all again. A Vulkan
// instance of our own, created on a thread from the very start of start-up
// and kept until the device exists, keeps the drivers loaded: they are then
// opened and linked once, while SDL's video subsystem comes up, and not on the
// way to the first frame. Nothing is drawn or chosen with it; where there is
// no Vulkan loader, or it refuses, nothing happens and the device is created
// as before.

// Starts loading the drivers on a thread of its own. Once only; later calls
// do nothing.
void startGpuDriverPreload();
// Waits until the drivers are loaded (or the attempt has failed).
void finishGpuDriverPreload();
// Waits as finishGpuDriverPreload does, then lets the drivers go: call it once
// the GPU device exists (or will not be made).
void releaseGpuDriverPreload();
