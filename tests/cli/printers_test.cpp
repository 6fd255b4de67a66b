// The printers held to their exact output on bundled scenarios: the decoded
// trace with its filters, boot's report with --trace, and the fatal stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/linksim_cli.h"

namespace {

// Runs linksim with fixed argument lists and compares its exit status, stdout and stderr with
// recorded values, character for character. Each table row is one run, and the single test walks
// the rows in order, labelling a failure with the row's description. The expected text depends on
// the bundled scenarios as much as on the printers, so a change to either shows up here as a
// difference in text.
struct PrintedCase {
    const char* what;
    // What follows the program name. Linksim takes its vector by value and inserts the path into
    // that copy, so the row itself stays as written.
    std::vector<std::string> args;
    // 0 covers a run that returns to its caller and a boot sequence that completes, even after
    // resets on the way; 3 is the fatal stop.
    int status;
    // The raw string begins right after its opening parenthesis and closes on a line of its own,
    // so the text has no leading newline but does end with one. Both count in the comparison, as
    // do the runs of spaces that align the columns.
    const char* out;
};

const PrintedCase kPrinted[] = {
    {"the register of every access and a read's fields, one device in one phase",
     {"run", "complete", "--bdf", "ff:02.1", "--phase", "A4", "--no-progress"},
     0,
     R"TXT(scenario: complete full platform
-- phase A4: link status, node ids and peers
#43   cfg   ff:02.1 000 r16 0x1f0c      VendorId
#44   cfg   ff:02.1 080 r32 0x04000001  LinkStatus: Ready[26]=1 Bit1[1]=0 LinkUp[0]=1
#47   cfg   ff:02.1 068 r32 0x00000600  LinkCapabilities: Capabilities[14:12]=0x0 LinkState[10:8]=0x6
#50   cfg   ff:02.1 080 r32 0x04000001  LinkStatus: Ready[26]=1 Bit1[1]=0 LinkUp[0]=1
#54   cfg   ff:02.1 050 r32 0x18121218  FrequencyRatios: MaxRatio[30:24]=0x18 MinRatio[22:16]=0x12 Ratio1[14:8]=0x12 CurRatio[6:0]=0x18
end: return (the module returned to its caller)
ResetRequest 0x00000011
  bit 0: the run went through all phases
  bit 4: all expected link ends are active and ready
resetKind 0: no reset needed
targetSpeed 0 (not set)
currentSpeed 3 (ratio 24)
)TXT"},
    {"a write's changed fields, old -> new, one register of one device",
     {"run", "electricals", "--reg", "PhyControl", "--bdf", "ff:02.1"},
     0,
     R"TXT(scenario: boot at the strap speed: electrical settings
#270  cfg   ff:02.1 06c r32 0x00000000  PhyControl: HighSpeed[23]=0 FeatureEnable[22]=0 Bit13[13]=0 Bit7[7]=0 SweepEnable[3]=0 Retrain[0]=0
#271  cfg   ff:02.1 06c w32 0x00800000  PhyControl: HighSpeed[23] 0 -> 1
#272  cfg   ff:02.1 06c r32 0x00800000  PhyControl: HighSpeed[23]=1 FeatureEnable[22]=0 Bit13[13]=0 Bit7[7]=0 SweepEnable[3]=0 Retrain[0]=0
#273  cfg   ff:02.1 06c w32 0x00802000  PhyControl: Bit13[13] 0 -> 1
#274  cfg   ff:02.1 06c r32 0x00802000  PhyControl: HighSpeed[23]=1 FeatureEnable[22]=0 Bit13[13]=1 Bit7[7]=0 SweepEnable[3]=0 Retrain[0]=0
#275  cfg   ff:02.1 06c w32 0x00802080  PhyControl: Bit7[7] 0 -> 1
#466  cfg   ff:02.1 06c r32 0x00802080  PhyControl: HighSpeed[23]=1 FeatureEnable[22]=0 Bit13[13]=1 Bit7[7]=1 SweepEnable[3]=0 Retrain[0]=0
end: return (the module returned to its caller)
ResetRequest 0x00000086
  bit 1: a reset is required
  bit 2: a reset is required
  bit 7: electrical settings programmed
resetKind 1: platform reset
targetSpeed 0 (not set)
currentSpeed 0 (not set)
)TXT"},
    {"each boot's accesses under its heading, the warm reset in lspci notation",
     {"boot", "platform-one-socket", "--trace", "--reg", "LinkStatus", "--bdf", "00:"},
     0,
     R"TXT(scenario: one socket and the I/O hub
boot 1
  #81   cfg   00:0d.0 840 r32 0x00000001  LinkStatus: Ready[26]=0 Bit1[1]=0 LinkUp[0]=1
  #87   cfg   00:0d.0 840 r32 0x00000001  LinkStatus: Ready[26]=0 Bit1[1]=0 LinkUp[0]=1
  #106  cfg   00:0d.1 840 r32 0x00000000  LinkStatus: Ready[26]=0 Bit1[1]=0 LinkUp[0]=0
  phases: A0 A1 A2 A3 A4
  end: halt, in phase A4 (link status, node ids and peers) step 06 (node ids and peers done)
  reset: warm reset: the module wrote the trigger (00:14.2 0cc HubResetControl WarmReset[10]) in phase A4 (link status, node ids and peers) step 06 (node ids and peers done) (event #128) and halted; ff:00.0 0c0 SocketConfig keeps what it wrote, the links retrain
boot 2
  #81   cfg   00:0d.0 840 r32 0x00000001  LinkStatus: Ready[26]=0 Bit1[1]=0 LinkUp[0]=1
  #87   cfg   00:0d.0 840 r32 0x00000001  LinkStatus: Ready[26]=0 Bit1[1]=0 LinkUp[0]=1
  #106  cfg   00:0d.1 840 r32 0x00000000  LinkStatus: Ready[26]=0 Bit1[1]=0 LinkUp[0]=0
  #200  cfg   00:0d.0 840 r8  0x01        LinkStatus: Bit1[1]=0 LinkUp[0]=1
  #201  cfg   00:0d.0 840 w8  0x03        LinkStatus: Bit1[1] 0 -> 1
  phases: A0 A1 A2 A3 A4 A6 A5 A7 A9 A8 AA E9
  request: kind 2 (electrical settings), raised in phase A9 (electrical programming done) step 00 (event #239)
  request: kind 4 (hub port parameters), raised in phase AA (link layer setup) step 01 (hub port parameters and physical layer mode) sub-step 02 (standard parameters written) detail 02 (parameters written) (event #279)
  request: kind 6 (feature enables or hub physical layer mode), raised in phase AA (link layer setup) step 01 (hub port parameters and physical layer mode) sub-step 02 (standard parameters written) detail 02 (parameters written) (event #279)
  end: return, phase E9: stop: a reset is pending after the link layer phase; ResetRequest 0x000002a6, resetKind 1
    ResetRequest bit 1: a reset is required
    ResetRequest bit 2: a reset is required
    ResetRequest bit 5: hub port parameters rewritten
    ResetRequest bit 7: electrical settings programmed
    ResetRequest bit 9: link feature enables or hub physical layer mode changed
  reset: platform reset (resetKind 1): the links retrain; a link comes up ready only when programmed for the speed in force
boot 3
  #81   cfg   00:0d.0 840 r32 0x04000003  LinkStatus: Ready[26]=1 Bit1[1]=1 LinkUp[0]=1
  #87   cfg   00:0d.0 840 r32 0x04000003  LinkStatus: Ready[26]=1 Bit1[1]=1 LinkUp[0]=1
  #106  cfg   00:0d.1 840 r32 0x00000000  LinkStatus: Ready[26]=0 Bit1[1]=0 LinkUp[0]=0
  phases: A0 A1 A2 A3 A4 A6 A5 AA AB AC AD AE AF EA
  request: kind 3 (completion), raised in phase AF (completion recorded) step 00 (event #423)
  end: return, phase EA: complete run; ResetRequest 0x00000011, resetKind 0, currentSpeed 2 (ratio 22)
    ResetRequest bit 0: the run went through all phases
    ResetRequest bit 4: all expected link ends are active and ready
summary: complete after 3 boots
  final link speed: 2 (ratio 22)
  nodes:
    socket0: device 0x2c70 revision 0x01, node id 0x04, boot socket
    socket1: not present
    hub: device 0x4a10 revision 0x13, node id 0x01
  links:
    socket0 port 0 -- hub port 0       ready, speed 2 (ratio 22), calibrated to 0x70 in boot 3 (window 0x65..0x78)
  boots: 3
)TXT"},
    {"a fatal stop: the node, the link and why",
     {"boot", "platform-untrained"},
     3,
     R"TXT(scenario: full platform whose socket-to-socket link never trains
boot 1
  phases: A0 A1 A2 A3 A4 E1
  end: fatal, fatal stop E1/02 (event #72): a present socket fails its link check [socket0 port 1 is down (link socket0-socket1: never trains (injected fault))]
summary: fatal stop in boot 1: fatal stop E1/02 (event #72): a present socket fails its link check [socket0 port 1 is down (link socket0-socket1: never trains (injected fault))]
  final link speed: 1 (ratio 18)
  nodes:
    socket0: device 0x2c40 revision 0x05, node id not formed, boot socket
    socket1: device 0x2c40 revision 0x05, node id not formed
    hub: device 0x4a10 revision 0x13, node id not formed
  links:
    socket0 port 0 -- hub port 0       up, not ready, speed 1 (ratio 18), not calibrated (socket0 port 0 is not programmed for speed 1 (ratio 18))
    socket1 port 0 -- hub port 1       up, not ready, speed 1 (ratio 18), not calibrated (socket1 port 0 is not programmed for speed 1 (ratio 18))
    socket0 port 1 -- socket1 port 1   down (never trains (injected fault))
  boots: 1
)TXT"},
};

TEST(Printers, ExactOutputOnBundledScenarios) {
    // The checks are EXPECT, not ASSERT, so a mismatch in one row still lets the later rows run
    // and report.
    for (const PrintedCase& c : kPrinted) {
        const emutest::Finished f = clitest::Linksim(c.args);
        // The captured stderr goes into the failure message because a refused command line or
        // scenario would explain itself there rather than in the expected output.
        EXPECT_EQ(f.status, c.status) << c.what << "\n" << f.err;
        // One side is a std::string, so this compares contents and not pointers.
        EXPECT_EQ(f.out, c.out) << c.what;
        // Stderr must stay empty even for the fatal stop, whose reason belongs to the report on
        // stdout. Anything new written there, such as a progress line, fails the row.
        EXPECT_EQ(f.err, "") << c.what;
    }
}

}  // namespace
