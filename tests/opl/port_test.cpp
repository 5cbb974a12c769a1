// The port in its three modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opl/port.h"

using namespace pellidor;

namespace {

// Appended rather than concatenated: GCC 12 flags a false -Wrestrict in `const char* + std::string&&`.
std::string Entry(const char* kind, int value) {
  std::string s = kind;
  s += std::to_string(value);
  return s;
}

// Logs each callback as a short string, so a test checks the order of the port's accesses as well
// as their values. The callbacks are static and find their Calls through the context pointer given
// first in ChipSink or IoPorts, so it must outlive the port's use.
struct Calls {
  std::vector<std::string> log;
  static void Write(void* c, int port, uint8_t v) {
    static_cast<Calls*>(c)->log.push_back(Entry(port ? "d" : "a", v));
  }
  static uint8_t Read(void* c, int) {
    static_cast<Calls*>(c)->log.push_back("r");
    // Differs from the 0 a silent port reports, which shows that readStatus reached this callback.
    return 0x55;
  }
  static void Trigger(void* c, const uint8_t* d, const uint8_t* s, int32_t) {
    // Only whether each pointer is null is logged: "tds" for a real sample, "t--" for two nulls.
    static_cast<Calls*>(c)->log.push_back(std::string("t") + (d ? "d" : "-") + (s ? "s" : "-"));
  }
  static void Out(void* c, uint16_t port, uint8_t v) {
    static_cast<Calls*>(c)->log.push_back("out" + std::to_string(port) + "=" + std::to_string(v));
  }
  static uint8_t In(void* c, uint16_t port) {
    static_cast<Calls*>(c)->log.push_back("in" + std::to_string(port));
    return 0;
  }
};

TEST(Port, SilentDoesNothing) {
  Calls calls;
  ChipSink sink{&calls, Calls::Write, Calls::Read, Calls::Trigger};
  // 7 and -1 name no mode; both must bind as Silent, even though a working sink is supplied.
  for (int mode : {static_cast<int>(Silent), 7, -1}) {
    OplPort port;
    BindOplPort(mode, &port, &sink);
    EXPECT_EQ(port.mode, Silent);
    WriteRegister(&port, 0xB3, 0x2A);
    for (int c = 0; c <= 9; ++c) SilenceChannel(&port, c);
    uint8_t descriptor[8] = {};
    TriggerSample(&port, descriptor, descriptor, 8);
    EXPECT_EQ(port.readStatus(&port), 0);
  }
  EXPECT_TRUE(calls.log.empty());
}

TEST(Port, EmulatorWritesAddressThenData) {
  Calls calls;
  ChipSink sink{&calls, Calls::Write, Calls::Read, Calls::Trigger};
  OplPort port;
  BindOplPort(Emulator, &port, &sink);
  WriteRegister(&port, 0xB3, 0x2A);
  // Decimal in the log: 0xB3 is 179 and 0x2A is 42.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"a179", "d42"}));
  EXPECT_EQ(port.readStatus(&port), 0x55);
}

TEST(Port, HardwarePortWaitsOnTheStatusPort) {
  Calls calls;
  IoPorts io{&calls, Calls::Out, Calls::In};
  OplPort port;
  BindOplPort(HardwarePort, &port, nullptr, &io);
  WriteRegister(&port, 0x20, 0x01);
  // 904 is 0x388, the address and status port, and 905 is 0x389, the data port. The chip needs
  // time after each write, and status reads provide it: 6 after the address, 35 after the data.
  std::vector<std::string> want{"out904=32"};
  want.insert(want.end(), 6, "in904");
  want.push_back("out905=1");
  want.insert(want.end(), 35, "in904");
  EXPECT_EQ(calls.log, want);
  calls.log.clear();
  uint8_t d[8] = {};
  TriggerSample(&port, d, d, 8);
  // Neither sample triggers nor channel 9, the sample channel, may touch the I/O ports in this
  // mode.
  SilenceChannel(&port, 9);
  EXPECT_TRUE(calls.log.empty());
}

TEST(Port, SilenceChannel) {
  Calls calls;
  ChipSink sink{&calls, Calls::Write, Calls::Read, Calls::Trigger};
  OplPort port;
  BindOplPort(Emulator, &port, &sink);
  SilenceChannel(&port, 4);
  // Channel 4 has its modulator at offset 0x09 and its carrier at 0x0C, hence 0x29 and 0x2C. The
  // comparison fixes the order of the writes too.
  const int regs[13] = {0x2C, 0x29, 0xEC, 0xE9, 0xA4, 0xB4, 0xC4, 0x4C, 0x49, 0x6C, 0x8C, 0x69, 0x89};
  const int values[13] = {0, 0, 0, 0, 0, 0, 0, 0x3F, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<std::string> want;
  for (int i = 0; i < 13; ++i) {
    want.push_back(Entry("a", regs[i]));
    want.push_back(Entry("d", values[i]));
  }
  EXPECT_EQ(calls.log, want);
  calls.log.clear();
  SilenceChannel(&port, 9);
  // Channel 9 is stopped by a trigger with null pointers and writes no register.
  EXPECT_EQ(calls.log, (std::vector<std::string>{"t--"}));
  calls.log.clear();
  SilenceChannel(&port, 10);
  SilenceChannel(&port, -1);
  EXPECT_TRUE(calls.log.empty());
}

}  // namespace
