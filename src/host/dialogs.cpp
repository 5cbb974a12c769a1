/*
 * Opens the three dialogs and answers their messages, reaching the windows through the host's
 * Platform() table. A show function hands its dialog object over as the creation parameter;
 * DialogProcedure stores it in the window's user data and later picks the handler by kind. The
 * configuration handler edits the shared Settings in place: the rate at the click, the loop count
 * and priority while the window is being destroyed. The song dialog owns a loaded Song from just
 * before it opens until it closes.
 */
#include "host/dialogs.h"

#include <cstdio>

#include "host/platform.h"
#include "host/resource.h"
#include "host/settings_file.h"
#include "sample/sample_file.h"

namespace pellidor {
namespace {

// These control messages count up from WM_USER (1024): plus 0, plus 5 and plus 6.
constexpr uint32_t kTrackbarGetPos = 1024;    // TBM_GETPOS
constexpr uint32_t kTrackbarSetPos = 1029;    // TBM_SETPOS
constexpr uint32_t kTrackbarSetRange = 1030;  // TBM_SETRANGE

// A command's wParam packs the control id in the low word and the notification code in the high
// word: 0x00010002 is id 2 with code 1.
uint16_t CommandId(uintptr_t wParam) { return static_cast<uint16_t>(wParam & 0xFFFF); }
uint16_t NotifyCode(uintptr_t wParam) { return static_cast<uint16_t>((wParam >> 16) & 0xFFFF); }

// A rate without a button of its own shows as 44100. The setting itself stays as it was until a
// button is clicked, so 32000 survives opening and closing the dialog.
int RateButton(int32_t rate) {
  switch (rate) {
    case 11025: return IDC_RATE_11025;
    case 22050: return IDC_RATE_22050;
    case 48000: return IDC_RATE_48000;
    default: return IDC_RATE_44100;
  }
}

}  // namespace

void ShowConfigDialog(ConfigDialog* dialog, WindowHandle parent, InstanceHandle instance) {
  Platform().showDialog(instance, IDD_CONFIG, parent, ConfigDialogKind, dialog);
}

void ShowAboutDialog(AboutDialog* dialog, WindowHandle parent, InstanceHandle instance) {
  Platform().showDialog(instance, IDD_ABOUT, parent, AboutDialogKind, dialog);
}

// Frees a song left from an earlier call before loading the new one. The init handler reads
// dialog->song while the window is being created, so the song has to stay loaded until showDialog
// returns.
void ShowSongInfoDialog(SongInfoDialog* dialog, WindowHandle parent, InstanceHandle instance, const char* file) {
  ReleaseSong(&dialog->song);
  if (!file || LoadSongFile(file, &dialog->song) != LoadOk) return;
  Platform().showDialog(instance, IDD_SONG_INFO, parent, SongInfoDialogKind, dialog);
  // Normally released by the dialog as it closes; also when it could not be created.
  ReleaseSong(&dialog->song);
}

// Settings is dereferenced for every message, so dialog->settings must be set before the dialog is
// shown.
intptr_t ConfigDialogMessage(ConfigDialog* dialog, WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t) {
  const HostPlatform& p = Platform();
  Settings& settings = *dialog->settings;
  switch (message) {
    case kMsgInitDialog:
      // Checks one button and clears the others in the id range, so the four rate ids must lie
      // between these two bounds.
      p.checkRadioButton(window, IDC_RATE_11025, IDC_RATE_48000, RateButton(settings.sampleRate));
      p.setItemInt(window, IDC_LOOPS, static_cast<uint32_t>(settings.loopCount));
      if (settings.flags & kFileAssociateFlag) p.checkButton(window, IDC_ASSOCIATE, 1);
      if (settings.flags & kInfiniteFlag) p.checkButton(window, IDC_INFINITE, 1);
      // The range packs the minimum in the low word and the maximum in the high word, so 4 << 16
      // means positions 0 to 4. It is set before the position, which the control holds within its
      // current range.
      p.sendItemMessage(window, IDC_PRIORITY, kTrackbarSetRange, 0, 4 << 16);
      p.sendItemMessage(window, IDC_PRIORITY, kTrackbarSetPos, 1, PositionByPriority(settings.threadPriority));
      return 1;
    case kMsgCommand:
      // Only code 0, a plain click, is acted on; the loop count box, for one, also sends commands
      // with other codes while it is edited.
      if (NotifyCode(wParam) != 0) return 0;
      switch (CommandId(wParam)) {
        case IDC_RATE_11025: settings.sampleRate = 11025; break;
        case IDC_RATE_22050: settings.sampleRate = 22050; break;
        case IDC_RATE_44100: settings.sampleRate = 44100; break;
        case IDC_RATE_48000: settings.sampleRate = 48000; break;
        default: break;
      }
      return 1;
    // The child controls still exist while their parent handles this message, so the box and the
    // slider can be read here however the dialog was closed.
    case kMsgDestroy: {
      // The box holds digits only; a number too large for 31 bits reads as the largest count.
      const uint32_t loops = p.itemInt(window, IDC_LOOPS);
      settings.SetLoopCount(loops > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(loops));
      const intptr_t position = p.sendItemMessage(window, IDC_PRIORITY, kTrackbarGetPos, 0, 0);
      // The position is held to 0..4, the range set at init, before it is mapped: -1 becomes 0 and
      // 7 becomes 4.
      settings.SetThreadPriority(PriorityByPosition(position < 0 ? 0 : position > 4 ? 4 : static_cast<int32_t>(position)));
      return 0;
    }
    default:
      return 0;
  }
}

intptr_t AboutDialogMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == kMsgInitDialog) return 1;
  if (message != kMsgCommand || NotifyCode(wParam) != 0) return 0;
  switch (CommandId(wParam)) {
    case 1:
    case 2:
    case 8:
      Platform().endDialog(window, 0);
      break;
    case IDC_HOME_PAGE:
      Platform().openAddress(window, kHomePageAddress);
      break;
    default:
      break;
  }
  return 0;
}

intptr_t SongInfoDialogMessage(SongInfoDialog* dialog, WindowHandle window, uint32_t message, uintptr_t wParam,
                               intptr_t) {
  const HostPlatform& p = Platform();
  const SongHeader& header = dialog->song.header;
  switch (message) {
    case kMsgInitDialog: {
      // One buffer serves several fields in turn, which relies on setItemText having finished with
      // the text when it returns.
      char text[256];
      p.setItemText(window, IDC_TITLE, header.title);
      p.setItemText(window, IDC_COMPOSER, header.author);
      // Header version 4 reads "v4.00"; a D01 song of version 5 reads "v5.00 (D01)".
      std::snprintf(text, sizeof text, "v%d.00%s", header.version, dialog->song.isD01 ? " (D01)" : "");
      p.setItemText(window, IDC_VERSION, text);
      std::snprintf(text, sizeof text, "%dHz", header.tickRate);
      p.setItemText(window, IDC_SPEED, text);
      std::snprintf(text, sizeof text, "%d", header.subsongCount);
      p.setItemText(window, IDC_SONGS, text);
      GetSongComments(&dialog->song, text, sizeof text);
      p.setItemText(window, IDC_COMMENTS, text);
      return 1;
    }
    case kMsgCommand:
      if (NotifyCode(wParam) != 0) return 0;
      if (CommandId(wParam) != 1) return 1;
      // Command 1 closes the dialog exactly as a close message does.
      [[fallthrough]];
    case kMsgClose:
      // ShowSongInfoDialog releases the song once more after the dialog returns, so ReleaseSong
      // must accept a song that is already released.
      ReleaseSong(&dialog->song);
      p.endDialog(window, 0);
      return 1;
    default:
      return 0;
  }
}

intptr_t DialogProcedure(int kind, WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const HostPlatform& p = Platform();
  void* object = p.dialogUserData(window);
  if (message == kMsgInitDialog) {
    // Only the init message carries the object in lParam; later messages use lParam for other
    // things, hence the copy in the user data.
    object = reinterpret_cast<void*>(lParam);
    p.setDialogUserData(window, object);
  }
  // The About dialog needs a non-null object too, although its struct is empty: with null, its
  // buttons would do nothing.
  if (!object) return 0;
  switch (kind) {
    case ConfigDialogKind:
      // ConfigDialogMessage has no case for closing, so the dialog is ended here; its remaining
      // values are stored when the destroy message follows.
      if (message == kMsgClose) p.endDialog(window, 0);
      return ConfigDialogMessage(static_cast<ConfigDialog*>(object), window, message, wParam, lParam);
    case AboutDialogKind:
      return AboutDialogMessage(window, message, wParam, lParam);
    case SongInfoDialogKind:
      return SongInfoDialogMessage(static_cast<SongInfoDialog*>(object), window, message, wParam, lParam);
    default:
      return 0;
  }
}

}  // namespace pellidor
