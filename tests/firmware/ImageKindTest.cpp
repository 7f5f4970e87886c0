/*
 * Checks how a path string is split into file name and extension, and how an image's kind follows
 * from the path. Each table row pairs a path with its expected result, and one parameterised body
 * per fixture runs every row. The splitting rows show where a name and its extension begin, which
 * the kind rows then lean on.
 */
#include <gtest/gtest.h>

#include "firmware/ImageKind.h"

namespace quarnel {
namespace {

struct NameCase {
    // Streamed into each failure message, since the suites name no cases and gtest would show only
    // an index.
    const char* path;
    // Keeps the dot and the case as written; empty when the name has no dot.
    const char* ext;
    const char* name;
};

class NameParts : public ::testing::TestWithParam<NameCase> { };

TEST_P(NameParts, ExtensionAndName)
{
    EXPECT_EQ(ExtractFileExt(GetParam().path), GetParam().ext) << GetParam().path;
    EXPECT_EQ(ExtractFileName(GetParam().path), GetParam().name) << GetParam().path;
}

// Not limited to Windows, so backslash and drive colon must separate everywhere: "C:fw.rom" gives
// "fw.rom". The dot in "my.folder" belongs to a folder and yields no extension.
INSTANTIATE_TEST_SUITE_P(Table, NameParts,
    ::testing::Values(NameCase{"C:\\fw\\162-rus.rom", ".rom", "162-rus.rom"}, NameCase{"C:\\fw\\FW.ROM", ".ROM", "FW.ROM"},
        NameCase{"C:\\fw\\image.Rom", ".Rom", "image.Rom"}, NameCase{"C:\\fw\\a.b.bin", ".bin", "a.b.bin"},
        NameCase{"C:\\my.folder\\firmware", "", "firmware"}, NameCase{"C:firmware", "", "firmware"},
        NameCase{"C:fw.rom", ".rom", "fw.rom"}, NameCase{"D:.rom", ".rom", ".rom"}, NameCase{"noext", "", "noext"},
        NameCase{"trailing.", ".", "trailing."}, NameCase{"", "", ""}, NameCase{"\\\\server\\share\\x.img", ".img", "x.img"}));

#ifndef _WIN32
// On this system "/" separates folders too.
INSTANTIATE_TEST_SUITE_P(Posix, NameParts,
    ::testing::Values(NameCase{"/home/op/fw.rom", ".rom", "fw.rom"}, NameCase{"/home/op.d/firmware", "", "firmware"},
        NameCase{"/srv/Прошивки/162-rus.rom", ".rom", "162-rus.rom"}));
#endif

struct KindCase {
    const char* path;
    TImageKind kind;
};

class KindRule : public ::testing::TestWithParam<KindCase> { };

// One rule for selection and serving: ".bin" in any case is raw, everything else is a
// ROM image to be checked.
TEST_P(KindRule, OnlyBinInAnyCaseIsRaw)
{
    EXPECT_EQ(ImageKindOf(GetParam().path), GetParam().kind) << GetParam().path;
}

// Only the last extension counts, and it must match whole: "fw.rom.bin" is raw, "fw.bin.rom" and
// "fw.binx" are not.
INSTANTIATE_TEST_SUITE_P(Table, KindRule,
    ::testing::Values(KindCase{"C:\\fw\\fw.bin", TImageKind::Raw}, KindCase{"C:\\fw\\FW.BIN", TImageKind::Raw},
        KindCase{"C:\\fw\\Fw.Bin", TImageKind::Raw}, KindCase{"C:\\fw\\162-rus.rom", TImageKind::Rom},
        KindCase{"C:\\fw\\FW.ROM", TImageKind::Rom}, KindCase{"C:\\fw\\image.img", TImageKind::Rom},
        KindCase{"C:\\fw\\firmware", TImageKind::Rom}, KindCase{"C:\\fw.bin\\firmware", TImageKind::Rom},
        KindCase{"C:\\fw\\fw.bin.rom", TImageKind::Rom}, KindCase{"C:\\fw\\fw.rom.bin", TImageKind::Raw},
        KindCase{"C:\\fw\\fw.bi", TImageKind::Rom}, KindCase{"C:\\fw\\fw.binx", TImageKind::Rom}));

} // namespace
} // namespace quarnel
