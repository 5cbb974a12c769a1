// The module's one input record and the objects behind its callbacks.
#pragma once

#include "host/winamp_abi.h"

namespace pellidor {

struct Player;
struct SubsongNavigation;

inline constexpr char kModuleDescription[] = "Pellidor! .D00 File Player v2.2 (x86)";

// The record handed to the player; it lives as long as the module.
In_Module* ModuleRecord();
Player* ModulePlayer();
SubsongNavigation* ModuleNavigation();
// Module load: keeps the module's instance and installs the hooks, since the extended exports may be
// called before Init (or without it).
void LoadModule(InstanceHandle instance);
// The file, memory and built-in sample hooks (again at Init).
void InstallModuleHooks();
// Module unload: removes the window hooks and releases the Song Information dialog's song.
void UnloadModule();

}  // namespace pellidor
