// The machine profile.
#include "platform/machine.h"

#include <gtest/gtest.h>

namespace {

// Parses profile texts and checks the fields that come out, from the defaults of an empty text to
// settings that are refused. Each setting is applied by itself, so a bad one is reported while its
// neighbours still count.
TEST(MachineProfile, DefaultsAreAGenerousModernPc) {
  std::string error;
  platform::MachineProfile p = platform::parse_machine_profile("", &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(p.start_mode, 3);
  EXPECT_TRUE(p.vga);
  EXPECT_TRUE(p.vesa_bios);
  for (bool offered : p.vesa_offered) EXPECT_TRUE(offered);
  for (int g : p.granularity_kb) EXPECT_EQ(g, 64);
  EXPECT_EQ(p.vram_kb, 4096);
  EXPECT_EQ(p.conv_cap, 64 * 1024 * 1024);
  EXPECT_EQ(p.xms_bytes, 65535 * 1024);
  EXPECT_EQ(p.ems_bytes, 32 * 1024 * 1024);
  EXPECT_TRUE(p.mouse);
}

TEST(MachineProfile, SettingsApply) {
  std::string error;
  auto p = platform::parse_machine_profile(
      "mode=7,vga=0,vesa=101+103+105,gran=32,gran=105:4,vram=1024,oem=Acme VGA,conv=640K,"
      "xms=0,ems=2M,mouse=0",
      &error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(p.start_mode, 7);
  EXPECT_FALSE(p.vga);
  // The five slots stand for modes 100, 101, 103, 105 and 107, in that order.
  EXPECT_EQ(p.vesa_offered, (std::array<bool, 5>{false, true, true, true, false}));
  // gran=32 fills all five slots, then gran=105:4 replaces the fourth alone.
  EXPECT_EQ(p.granularity_kb, (std::array<int, 5>{32, 32, 32, 4, 32}));
  EXPECT_EQ(p.vram_kb, 1024);
  EXPECT_EQ(p.oem, "Acme VGA");
  EXPECT_EQ(p.conv_cap, 640 * 1024);
  EXPECT_EQ(p.xms_bytes, 0);
  EXPECT_EQ(p.ems_bytes, 2 * 1024 * 1024);
  EXPECT_FALSE(p.mouse);
}

TEST(MachineProfile, VesaNoneMeansNoVesaBios) {
  // A caller that does not want the error text may pass null.
  auto p = platform::parse_machine_profile("vesa=none", nullptr);
  EXPECT_FALSE(p.vesa_bios);
  for (bool offered : p.vesa_offered) EXPECT_FALSE(offered);
}

TEST(MachineProfile, MalformedSettingsAreNamedAndTheRestApplies) {
  std::string error;
  auto p =
      platform::parse_machine_profile("mode=5,vga=1,colour=red,vesa=102,mouse=0,gran=x", &error);
  EXPECT_EQ(error, "mode=5, colour=red, vesa=102, gran=x");
  EXPECT_FALSE(p.mouse);
  // The refused mode=5 leaves the default 3 in place.
  EXPECT_EQ(p.start_mode, 3);
}

}  // namespace
