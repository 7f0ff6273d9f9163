/*
 * Tests the platform layer: `GetFolderItem` turning typed paths into folder items,
 * `FolderItem::Child` refusing names that leave a folder and following symbolic links,
 * `FullTypeName` naming the dynamic class of an exception, and `ScopedClock` swapping the clock
 * behind `Microseconds` for one scope.
 */
#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "platform/Clock.h"
#include "platform/FolderItem.h"
#include "platform/RuntimeException.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// One typed path and where its item should point: an absolute expected path is used as is, and a
// relative one is joined to the home folder.
struct FolderCase {
    const char* typed;
    const char* expected; // relative to home; nullptr means no item
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << '"' << c.typed << '"';
}

class GetFolderItemTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(GetFolderItemTest, ResolvesTypedPath) {
    // Made before every case, so "~/Videos/a.mp4" and "Videos/b.mp4" resolve while
    // "~/Missing/d.mp4" gives no item.
    QDir(TestEnvironment::Home()).mkpath(QStringLiteral("Videos"));
    const auto& c = GetParam();
    const auto item = GetFolderItem(QString::fromUtf8(c.typed));
    if (!c.expected) {
        EXPECT_FALSE(item.has_value());
        return;
    }
    ASSERT_TRUE(item.has_value());
    // Only the expected path is cleaned, so `NativePath` must already be clean: "~" expects home
    // joined with ".", which cleans to home itself.
    const QString expected = QString::fromUtf8(c.expected).startsWith(QLatin1Char('/'))
                                 ? QString::fromUtf8(c.expected)
                                 : QDir(TestEnvironment::Home()).filePath(c.expected);
    EXPECT_EQ(item->NativePath(), QDir::cleanPath(expected));
}

INSTANTIATE_TEST_SUITE_P(Paths, GetFolderItemTest,
                         ::testing::Values(FolderCase{"", nullptr},
                                           FolderCase{"/tmp/out.mp4", "/tmp/out.mp4"},
                                           FolderCase{"~/Videos/a.mp4", "Videos/a.mp4"},
                                           FolderCase{"~", "."},
                                           FolderCase{"Videos/b.mp4", "Videos/b.mp4"},
                                           FolderCase{"/no/such/folder/c.mp4", nullptr},
                                           FolderCase{"~/Missing/d.mp4", nullptr},
                                           FolderCase{"/tmp//x/../out.mp4", "/tmp/out.mp4"}));

TEST(FolderItemTest, ChildRefusesNamesThatLeaveTheFolder) {
    const FolderItem desktop = SpecialFolder::Desktop();
    // These are empty, the folder itself, its parent, or a name with a subfolder.
    for (const char* name : {"", ".", "..", "a/b"})
        EXPECT_FALSE(desktop.Child(QString::fromUtf8(name)).has_value()) << name;
    const auto child = desktop.Child(QStringLiteral("video.mp4"));
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->NativePath(), QDir(desktop.NativePath()).filePath("video.mp4"));
    // A child needs no file of that name to exist: the item is still given.
    EXPECT_FALSE(child->Exists());
}

TEST(FolderItemTest, ChildFollowsSymbolicLink) {
    const QString folder = TestEnvironment::FreshFolder("links");
    const QString target = QDir(folder).filePath("target.mp4");
    // The link must point at a real file; the child resolves to the target's path, not the
    // alias's.
    QFile(target).open(QIODevice::WriteOnly);
    QFile::link(target, QDir(folder).filePath("alias.mp4"));
    const auto child = FolderItem(folder).Child(QStringLiteral("alias.mp4"));
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->NativePath(), target);
    EXPECT_TRUE(child->Exists());
}

namespace ns {
class NestedFailure : public IOException {
public:
    using IOException::IOException;
};
} // namespace ns

TEST(RuntimeExceptionTest, FullTypeNameHasNamespacesOfTheDynamicClass) {
    try {
        throw ns::NestedFailure(QStringLiteral("disk full"));
    } catch (const RuntimeException& e) {
        // The name comes from the thrown class, not the caught base, with each enclosing namespace
        // spelled out.
        EXPECT_EQ(FullTypeName(e), QStringLiteral("(anonymous namespace)::ns::NestedFailure"));
        EXPECT_EQ(e.Message(), QStringLiteral("disk full"));
    }
    EXPECT_EQ(FullTypeName(NilObjectException()), QStringLiteral("NilObjectException"));
}

TEST(ClockTest, ScopedClockReplacesAndRestores) {
    const double before = Microseconds();
    {
        ScopedClock fixed([] { return 42.0; });
        EXPECT_EQ(Microseconds(), 42.0);
    }
    // Once the scope ends, the real clock is back: its value is not below the one read before.
    EXPECT_GE(Microseconds(), before);
}
} // namespace
