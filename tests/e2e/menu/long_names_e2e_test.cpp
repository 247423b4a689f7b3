// The real program on a directory of 5,000 camera and phone pictures: every
// page of the file menu read back, each long name shown as its first four
// characters, "~" and its last nine, so that names that differ at their
// ends never look alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRows = 23;
constexpr int kColumnPositions[] = {1, 16, 32, 48, 64};
constexpr int kCellWidth = 14;

// The code points of a UTF-8 row, one string each.
std::vector<std::string> cells_of_row(const std::string& row) {
  std::vector<std::string> out;
  for (size_t i = 0; i < row.size();) {
    size_t n = 1;
    auto lead = static_cast<unsigned char>(row[i]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    out.push_back(row.substr(i, n));
    i += n;
  }
  return out;
}

// The names a camera, a phone and an older camera give: times a few seconds
// apart over several days, so that many share their first characters.
std::vector<std::string> camera_names() {
  std::vector<std::string> names;
  char name[64];
  for (int i = 0; i < 2500; ++i) {
    int t = 8 * 3600 + i * 7;  // a shot every 7 seconds from 8 o'clock on
    std::snprintf(name, sizeof name, "IMG_202312%02d_%02d%02d%02d.jpg", 20 + t / 86400 % 10,
                  t / 3600 % 24, t / 60 % 60, t % 60);
    names.push_back(name);
  }
  for (int i = 0; i < 1500; ++i) {
    int t = 9 * 3600 + i * 13;
    std::snprintf(name, sizeof name, "PXL_2023122%d_%02d%02d%02d%03d.jpg", t / 86400 % 10,
                  t / 3600 % 24, t / 60 % 60, t % 60, (i * 37) % 1000);
    names.push_back(name);
  }
  for (int i = 1; i <= 1000; ++i) {
    std::snprintf(name, sizeof name, i % 2 ? "DSC_%04d.JPG" : "holiday_photo_%04d.gif", i);
    names.push_back(name);
  }
  return names;
}

// The order of find-first: case-blind, then by bytes.
bool list_order(const std::string& a, const std::string& b) {
  auto fold = [](const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  std::string fa = fold(a), fb = fold(b);
  return fa != fb ? fa < fb : a < b;
}

std::string last_nine(const std::string& name) {
  return name.size() > 9 ? name.substr(name.size() - 9) : name;
}

TEST(LongNamesE2E, FiveThousandCameraNamesStayApart) {
  skimmo_test::TempDir dir;
  std::vector<std::string> names = camera_names();
  ASSERT_EQ(names.size(), 5000u);
  for (const std::string& name : names) {
    FILE* f = std::fopen(dir.file(name).c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
  }
  // A list this long keeps the order of the scan: the GIF files, then the
  // JPG files, each in the order find-first gives, then the directories.
  std::vector<std::string> listed;
  for (const char* ext : {".gif", ".jpg"}) {
    std::vector<std::string> pass;
    for (const std::string& name : names) {
      std::string tail = name.substr(name.size() - 4);
      for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (tail == ext) pass.push_back(name);
    }
    std::sort(pass.begin(), pass.end(), list_order);
    listed.insert(listed.end(), pass.begin(), pass.end());
  }
  listed.push_back("..");
  ASSERT_EQ(listed.size(), 5001u);

  const int page = kRows * 5;
  const int pages = (static_cast<int>(listed.size()) + page - 1) / page;
  std::string input;
  for (int i = 1; i < pages; ++i) input += "PgDn ";
  skimmo_test::RunOptions o;
  o.cwd = dir.path();
  o.input = input + "Esc";
  skimmo_test::RunResult r = skimmo_test::run_skimmo(o);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.dumps.size(), static_cast<size_t>(pages));

  // Every page's cells in list order: down each column, the columns left
  // to right, up to the last entry.
  std::vector<std::string> cells;
  for (int p = 0; p < pages; ++p) {
    const skimmo_test::Dump& d = r.dumps[static_cast<size_t>(p)];
    for (int c = 0; c < 5; ++c)
      for (int row = 1; row <= kRows && cells.size() < listed.size(); ++row) {
        std::vector<std::string> glyphs = cells_of_row(d.row(row));
        ASSERT_GE(glyphs.size(), 80u) << "page " << p << " row " << row;
        std::string cell;
        for (int k = 0; k < kCellWidth; ++k)
          cell += glyphs[static_cast<size_t>(kColumnPositions[c] + k)];
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
      }
  }
  ASSERT_EQ(cells.size(), listed.size());

  std::map<std::string, std::set<std::string>> ends_by_cell;
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string& name = listed[i];
    const std::string expected =
        name.size() <= 14 ? name : name.substr(0, 4) + "~" + name.substr(name.size() - 9);
    EXPECT_EQ(cells[i], expected) << "entry " << i;
    ends_by_cell[cells[i]].insert(last_nine(name));
  }
  // No two names whose last nine characters differ share a cell.
  for (const auto& [cell, ends] : ends_by_cell) EXPECT_EQ(ends.size(), 1u) << cell;
}

}  // namespace
