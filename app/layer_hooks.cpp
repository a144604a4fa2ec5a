// The hooks through which the interface and the depth code reach the
// application (declared in ui/app_hooks.h and depth/photo_depth_job.h), set
// to the application's functions. Defined here, with their values, so that
// the program and every test that links the library behave alike without
// any set-up.
#include "app/load_item.h"
#include "app/media_list.h"
#include "app/settings_file.h"
#include "app/state_helpers.h"
#include "depth/photo_depth_job.h"
#include "ui/app_hooks.h"
#include "ui/ui_services.h"

std::function<void()> saveSettingsHook = saveSettings;
std::function<bool()> isCurrentItemOpenHook = isCurrentItemOpen;
std::function<int()> loadCurrentItemHook = loadCurrentItem;
std::function<void(bool, double)> seekVideoHook = seekVideo;
std::function<void(bool, bool)> resetVideoDepthQueuesHook = resetVideoDepthQueues;
std::function<void(bool, bool)> stopVideoDepthHook = stopVideoDepth;
std::function<void(const std::vector<std::string>&)> scanMediaFolderHook = scanMediaFolder;

std::function<void(const std::string&)> showHelpMessageHook = showHelpMessage;
