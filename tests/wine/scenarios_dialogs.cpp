// The About dialog and its home-page button, and pictures of the three dialogs as drawn on a screen.
#include <cstdio>
#include <set>
#include <vector>

#include "host/dialogs.h"
#include "host/resource.h"
#include "host_output.h"
#include "host_player.h"
#include "scenarios.h"

namespace pellidor::wine {
namespace {

std::string ItemText(HWND dialog, int id) {
  char text[256] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// A file that does not exist yet gives no lines, so a caller can poll for one that another process
// is going to write. Lines longer than 1023 characters come back in pieces.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return lines;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  std::fclose(f);
  return lines;
}

// Makes this test host the web browser: the shell's "open" on an address appends it to file.
bool RecordAddressesIn(const std::string& file) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The finished command is "host.exe" --record-url "file" "%1", where the shell puts the address
  // in place of %1. The quotes keep paths with spaces in one argument.
  std::string command = "\"";
  command.append(self).append("\" --record-url \"").append(file).append("\" \"%1\"");
  bool ok = true;
  for (const char* scheme : {"http", "https"}) {
    HKEY key;
    std::string path = scheme;
    path += "\\shell\\open\\command";
    // Any result but 0 is an error; the other scheme is still registered, but the function then
    // returns false.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) {
      ok = false;
      continue;
    }
    // The null name sets the key's default value, which is where the shell looks for the command.
    // The size includes the closing zero.
    ok = ok && RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                              static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  return ok;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
  // Counts the distinct colours in r, given in picture coordinates. The rectangle is clipped to
  // the picture, with right and bottom exclusive, so one that lies wholly outside gives 0.
  size_t Colours(const RECT& r) const {
    std::set<uint32_t> seen;
    for (int y = r.top < 0 ? 0 : r.top; y < r.bottom && y < height; ++y)
      for (int x = r.left < 0 ? 0 : r.left; x < r.right && x < width; ++x) seen.insert(pixels[y * width + x]);
    return seen.size();
  }
};

// Copies from the screen rather than from the window, so whatever covers the dialog ends up in the
// picture too.
Picture Capture(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  Picture p;
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  if (p.width <= 0 || p.height <= 0) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = p.width;
  // A negative height asks for rows from the top down, the order that Colours and WriteBmp rely
  // on.
  info.bmiHeader.biHeight = -p.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, p.width, p.height, screen, r.left, r.top, SRCCOPY);
  // GDI may still hold the copy in its batch; the flush makes it finish before the bits are read
  // directly.
  GdiFlush();
  const auto* source = static_cast<const uint32_t*>(bits);
  p.pixels.assign(source, source + static_cast<size_t>(p.width) * p.height);
  // The top byte carries no colour. Clearing it keeps equal colours from being counted as
  // different ones.
  for (uint32_t& px : p.pixels) px &= 0xFFFFFF;
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return p;
}

bool WriteBmp(const std::string& path, const Picture& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // BMP rows are padded to a multiple of 4 bytes: 230 pixels take 690 bytes and become 692.
  const uint32_t row = static_cast<uint32_t>((p.width * 3 + 3) & ~3);
  // 54 is the 14-byte file header plus the 40-byte information header; the pixels start right
  // after it.
  const uint32_t size = 54 + row * static_cast<uint32_t>(p.height);
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  std::fwrite("BM", 1, 2, f);
  le(size, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(static_cast<uint32_t>(p.width), 4);
  le(static_cast<uint32_t>(p.height), 4);
  le(1, 2);
  le(24, 2);
  le(0, 4);
  le(row * static_cast<uint32_t>(p.height), 4);
  le(2835, 4);
  le(2835, 4);
  le(0, 4);
  le(0, 4);
  std::vector<unsigned char> line(row, 0);
  // A positive height in the header means the bottom row comes first, hence the loop from the last
  // row up.
  for (int y = p.height - 1; y >= 0; --y) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t px = p.pixels[static_cast<size_t>(y) * p.width + x];
      // Bytes go out as blue, green, red: 0x112233 becomes 33 22 11. The padding at the end of
      // line is never touched and stays 0.
      line[3 * x] = px & 0xFF;
      line[3 * x + 1] = (px >> 8) & 0xFF;
      line[3 * x + 2] = (px >> 16) & 0xFF;
    }
    std::fwrite(line.data(), 1, row, f);
  }
  return std::fclose(f) == 0;
}

// Carries Photograph's locals through the single LPARAM of EnumChildWindows; the pointers hold
// only while that call runs.
struct ChildCheck {
  Checks* checks;
  HWND dialog;
  const Picture* picture;
  const char* name;
};

BOOL CALLBACK CheckChild(HWND child, LPARAM context) {
  auto* cc = reinterpret_cast<ChildCheck*>(context);
  if (!IsWindowVisible(child)) return TRUE;
  RECT r, d;
  GetWindowRect(child, &r);
  GetWindowRect(cc->dialog, &d);
  // Both rectangles are in screen coordinates. Taking off the dialog's corner gives a place in the
  // picture: a control at 120,90 in a dialog at 100,50 lies at 20,40.
  OffsetRect(&r, -d.left, -d.top);
  const int id = GetDlgCtrlID(child);
  const size_t colours = cc->picture->Colours(r);
  // A control that was not painted shows one flat colour, so two are the least that proves
  // drawing. The picture control has to show far more, as a bitmap does.
  const size_t wanted = id == IDC_PICTURE ? 32 : 2;
  cc->checks->Check(colours >= wanted, "%s: control %d is drawn (%u colours in %ldx%ld)", cc->name, id,
                    static_cast<unsigned>(colours), r.right - r.left, r.bottom - r.top);
  return TRUE;
}

// Paints the dialog, takes its picture, checks its structure and writes it to out\name.bmp.
void Photograph(const Options& o, Checks& c, HWND d, const char* name, int minimumWidth, int minimumHeight) {
  // RDW_UPDATENOW paints before the call returns, and the pumping after it leaves time for the
  // result to reach the screen that Capture copies.
  RedrawWindow(d, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump(600);
  const Picture p = Capture(d);
  c.Check(p.width >= minimumWidth && p.height >= minimumHeight, "%s: %dx%d pixels, at least %dx%d", name, p.width,
          p.height, minimumWidth, minimumHeight);
  // Capture gives no pixels for a window without area, and the checks below would have nothing to
  // read.
  if (p.pixels.empty()) return;
  c.Check(p.Colours(RECT{0, 0, p.width, p.height}) >= 3, "%s: more than a plain area", name);
  ChildCheck cc{&c, d, &p, name};
  EnumChildWindows(d, CheckChild, reinterpret_cast<LPARAM>(&cc));
  c.Check(WriteBmp(o.out + "\\" + name + ".bmp", p), "%s: picture written", name);
}

}  // namespace

void About(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  CallInit();
  const std::string addresses = o.folder + "\\addresses.txt";
  // Lines from an earlier run would upset the check for exactly two addresses.
  DeleteFileA(addresses.c_str());
  c.Check(RecordAddressesIn(addresses), "the test host is made the web browser");
  // Set before the play command, so the output opens with no room. The song is then held at its
  // start and cannot end while the dialogs are up.
  Output().budgetOnOpen = true;
  SendMessageA(p.main, WM_COMMAND, kCommandPlay, 0);
  // SendMessage returns only after PlayCurrent has finished, so an output opened within Play is
  // already counted.
  const size_t sessions = SessionCount();

  DialogRun run = WithDialog(
      "About Pellidor!", [&] { p.record->About(p.main); },
      [&](HWND d) {
        const auto bitmap = reinterpret_cast<HBITMAP>(SendDlgItemMessageA(d, IDC_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP b{};
        c.Check(bitmap && GetObjectA(bitmap, sizeof b, &b) && b.bmWidth == 200 && b.bmHeight == 200,
                "the picture shows the 200 x 200 bitmap");
        c.Equal(ItemText(d, IDC_EMULATOR_CREDIT), "YM3812 emulation core by ", "the emulation credit");
        c.Check(ItemText(d, IDC_THANKS).rfind("Special thanks to:", 0) == 0, "the thanks line");
        c.Check(ItemText(d, IDC_GREETINGS).rfind("Greetings to:", 0) == 0, "the greetings line");
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_HOME_PAGE, BN_CLICKED), 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_HOME_PAGE, BN_CLICKED), 0);
        c.Check(IsWindowVisible(d), "the home-page button leaves the dialog open");
        // The shell starts a separate process for each address, so the lines arrive some time
        // after the clicks. Waiting with PumpUntil keeps this thread's windows answering
        // meanwhile.
        const bool opened = PumpUntil([&] { return Lines(addresses).size() >= 2; }, 15000);
        const std::vector<std::string> lines = Lines(addresses);
        c.Check(opened && lines.size() == 2 && lines[0] == kHomePageAddress && lines[1] == kHomePageAddress,
                "pressing the button twice opens %s twice (%u opened)", kHomePageAddress,
                static_cast<unsigned>(lines.size()));
        SendMessageA(d, WM_COMMAND, IDOK, 0);
      });
  c.Check(run == DialogRun::ClosedByScript, "About shows the dialog and OK closes it");
  // Each id needs a dialog of its own, because the one before it has been closed.
  for (const int id : {IDCANCEL, 8}) {
    run = WithDialog("About Pellidor!", [&] { p.record->About(p.main); },
                     [&](HWND d) { SendMessageA(d, WM_COMMAND, id, 0); });
    c.Check(run == DialogRun::ClosedByScript, "id %d closes the About dialog", id);
  }
  // An unchanged session count shows that playback was not restarted, and the open session that it
  // was not stopped.
  c.Check(p.playing && SessionCount() == sessions && !SessionCopy(sessions - 1).closed,
          "the About box leaves the playback alone");
  SendMessageA(p.main, WM_COMMAND, kCommandStop, 0);
}

void Screenshots(const Options& o, Checks& c) {
  HostPlayer& p = Player();
  CallInit();
  MakeFolders(o.out);
  // Dialog units at 8-point MS Sans Serif are about 1.5 pixels wide and 1.6 high.
  DialogRun run = WithDialog("About Pellidor!", [&] { p.record->About(p.main); },
                             [&](HWND d) { Photograph(o, c, d, "about", 400, 180); });
  // Photograph does not close the dialog, so LeftOpen is the result wanted here; Poll then posts
  // the WM_CLOSE that ends it.
  c.Check(run == DialogRun::LeftOpen, "the About dialog was shown");
  run = WithDialog("Pellidor! Configuration", [&] { p.record->Config(p.main); },
                   [&](HWND d) { Photograph(o, c, d, "configuration", 230, 180); });
  c.Check(run == DialogRun::LeftOpen, "the Configuration dialog was shown");
  run = WithDialog(
      "Song Information",
      [&] {
        // InfoBox gets a writable copy of the name. The playlist must hold at least one song, as
        // at(0) throws on an empty one.
        std::string name = p.entries.at(0);
        p.record->InfoBox(name.data(), p.main);
      },
      [&](HWND d) { Photograph(o, c, d, "song-information", 230, 280); });
  c.Check(run == DialogRun::LeftOpen, "the Song Information dialog was shown");
}

}  // namespace pellidor::wine
