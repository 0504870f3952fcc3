// The built window program as Windows and Explorer see its file: a GUI
// program with the application's icon, version information and manifest,
// read back from the executable itself. The headless host stays a console program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/program_resources.h"

namespace ambertide {
namespace {

std::vector<char> file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the PE optional header's Subsystem, or 0 when the file is too short, lacks either
// signature, or its NT headers would run past the end. The headers are copied with memcpy into
// local structs, so the byte buffer's alignment does not matter. The 64-bit header layout is used.
WORD subsystem_of(const char* path) {
  const auto bytes = file_bytes(path);
  if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return 0;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof dos);
  // e_lfanew is checked against the size before the copy below reads at that offset. For example,
  // e_lfanew 0x80 needs at least 0x80 + sizeof(IMAGE_NT_HEADERS64) bytes.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE ||
      bytes.size() < static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64)) {
    return 0;
  }
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  return nt.Signature == IMAGE_NT_SIGNATURE ? nt.OptionalHeader.Subsystem : 0;
}

// A 0 from subsystem_of fails both expectations, since neither subsystem constant is 0.
TEST(ExecutableResources, TheProgramIsAGuiProgramAndTheHeadlessHostAConsoleOne) {
  EXPECT_EQ(subsystem_of(AMBERTIDE_PROGRAM_EXE), IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(subsystem_of(AMBERTIDE_HEADLESS_EXE), IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

class ProgramFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as a data file and image resource, so resources can be found and LoadImageW can read
    // icons without running the program or resolving its imports.
    module_ = LoadLibraryExA(AMBERTIDE_PROGRAM_EXE, nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // A failed ASSERT here still lets TearDown run, which is why TearDown checks for null.
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // `type` is a numbered resource type (RT_GROUP_ICON is 14, RT_MANIFEST 24).
  std::string resource(WORD type, WORD id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const auto* data = static_cast<const char*>(LockResource(loaded));
    // Resource data carries no terminator, so SizeofResource gives the length. The bytes belong to
    // the loaded module, so they are copied out before TearDown frees it.
    return data == nullptr ? std::string() : std::string(data, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
// pack(2) keeps the struct at the 14-byte layout stored in the file (4 + 2 + 2 + 4 + 2). Without
// it the DWORD would be aligned to 4, sizeof would be 16, and the size check and offsets below
// would be wrong.
struct IconGroupEntry {  // GRPICONDIRENTRY: an icon group's entry in the resource
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ProgramFile, CarriesTheIconAtSixteenThirtyTwoFortyEightAndTwoHundredFiftySixPixels) {
  const std::string group = resource(14, AMBERTIDE_ICON_ID);
  // The group begins with three WORDs: reserved, type, and the number of entries.
  ASSERT_GE(group.size(), 6u);
  WORD header[3];
  std::memcpy(header, group.data(), sizeof header);
  EXPECT_EQ(header[1], 1);  // icons, not cursors
  // Each entry follows the 6-byte header. For example, four entries need 6 + 4 * 14 = 62 bytes.
  ASSERT_EQ(group.size(), 6 + header[2] * sizeof(IconGroupEntry));
  std::vector<int> sides;
  for (WORD i = 0; i < header[2]; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    // A width byte cannot hold 256, so 0 stands for it.
    sides.push_back(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
  }
  // The order is compared too: entries must appear as 16, 32, 48, 256.
  EXPECT_EQ(sides, (std::vector<int>{16, 32, 48, 256}));

  for (const int side : {16, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(module_, MAKEINTRESOURCEW(AMBERTIDE_ICON_ID), IMAGE_ICON, side, side, 0));
    ASSERT_NE(icon, nullptr) << side;
    ICONINFO info{};
    // GetIconInfo hands back bitmaps the caller must delete, hence the two DeleteObject calls.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, side);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

// Looks up a string under one fixed language block. units counts wchar_t including the terminator,
// so "0.5.0" gives 6 and 5 characters are kept. A missing value gives an empty string.
std::wstring version_text(const std::vector<BYTE>& block, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT units = 0;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &units) || units == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value), units - 1);
}

TEST(ExecutableVersion, NamesTheProductItsVersionAndItsMaker) {
  // Adjacent literals concatenate, so the L"" prefix makes the narrow path macro a wide literal;
  // the macro must therefore be a string literal.
  const std::wstring path = L"" AMBERTIDE_PROGRAM_EXE;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\\" returns the fixed-size version block rather than a string.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG(low, high) puts the major number in the high word, so MAKELONG(5, 0) is major 0,
  // minor 5.
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(5, 0));  // 0.5
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);              // .0.0
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(5, 0));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  const struct {
    const wchar_t* name;
    std::wstring expected;
  } strings[] = {
      {L"ProductName", L"Ambertide Ruveriduz"},
      {L"ProductVersion", L"0.5.0"},
      {L"FileVersion", L"0.5.0"},
      {L"CompanyName", L"Ambertide"},
      {L"OriginalFilename", L"ambertide-ruveriduz.exe"},
  };
  for (const auto& [name, expected] : strings) {
    EXPECT_EQ(version_text(block, name), expected) << name;
  }
  // FileDescription only has to contain the product name and may hold more.
  EXPECT_NE(version_text(block, L"FileDescription").find(L"Ambertide Ruveriduz"),
            std::wstring::npos);
}

TEST_F(ProgramFile, ManifestAsksForPerMonitorDpiCommonControlsSixAndNoElevation) {
  // Resource type 24 with id 1 is the manifest Windows reads when it creates the process.
  const std::string manifest = resource(24, 1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  ASSERT_FALSE(manifest.empty());
  for (
      const char* part : {
          R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2)",
          R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/PM</dpiAware>)",
          R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
          R"(publicKeyToken="6595b64144ccf1df")",
          R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
          R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
          R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
      }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace ambertide
