/*
 * Defines the one installation record that both threads share.
 */
#include "ui/gpu_pack_install.h"

PackInstallJob packInstallJob;
