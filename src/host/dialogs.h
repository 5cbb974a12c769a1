// The Configuration, Song Information and About dialogs: show operations and message handlers.
// Each handler's result is what the dialog procedure returns for the message.
#pragma once
#include <cstdint>

#include "engine/settings.h"
#include "host/winamp_abi.h"
#include "song/song.h"

namespace pellidor {

inline constexpr char kHomePageAddress[] = "https://pellidor.org/";

struct ConfigDialog {
  Settings* settings;  // the Player's, edited in place
};
struct AboutDialog {};
struct SongInfoDialog {
  Song song;  // the file being shown, empty while the dialog is closed
};

void ShowConfigDialog(ConfigDialog* dialog, WindowHandle parent, InstanceHandle instance);
void ShowAboutDialog(AboutDialog* dialog, WindowHandle parent, InstanceHandle instance);
// Loads the file into the dialog's song and shows it; nothing is shown when the file does not load.
void ShowSongInfoDialog(SongInfoDialog* dialog, WindowHandle parent, InstanceHandle instance, const char* file);

intptr_t ConfigDialogMessage(ConfigDialog* dialog, WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam);
intptr_t AboutDialogMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t SongInfoDialogMessage(SongInfoDialog* dialog, WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

// The dialog procedure of every kind: keeps the creation parameter (the dialog object) in the window's
// user data from WM_INITDIALOG on and forwards to the handler; before that every message yields 0.
intptr_t DialogProcedure(int kind, WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace pellidor
