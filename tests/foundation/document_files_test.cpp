// One owner for each file of a document, whatever the order in which its parts take their
// files: the kinds the description gives a file to claim it first, the strongest claim holds,
// and a part of any other kind that comes first or last is refused it.
#include "foundation/document_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

const QString kFile = QStringLiteral("/work/experiment/data/Picture.png");

const char* Name(DocumentFileKind kind)
{
    switch (kind) {
    case DocumentFileKind::Values:
        return "values";
    case DocumentFileKind::Calibration:
        return "calibration";
    case DocumentFileKind::Video:
        return "video";
    case DocumentFileKind::JournalPicture:
        return "journal";
    }
    return "?";
}

// How each kind takes its file: the parts that write theirs take it alone, the readers share.
bool TakeAsItsKindDoes(const QString& path, DocumentFileKind kind)
{
    return kind == DocumentFileKind::Values || kind == DocumentFileKind::Calibration
               ? DocumentFiles::TakeUnused(path, kind)
               : DocumentFiles::TakeShared(path, kind);
}

// Each claim of the description, and every order in which a part of each kind then comes for
// the file: only a part of the claim that holds gets it.
TEST(DocumentFilesTest, TheClaimedKindTakesTheFileWhicheverPartComesFirst)
{
    using Kind = DocumentFileKind;
    const struct {
        std::vector<Kind> claims;
        Kind owner;
    } rows[] = {
        {{Kind::JournalPicture}, Kind::JournalPicture},
        {{Kind::Calibration}, Kind::Calibration},
        {{Kind::Video}, Kind::Video},
        {{Kind::JournalPicture, Kind::Video}, Kind::Video},
        {{Kind::Video, Kind::JournalPicture}, Kind::Video},
        {{Kind::JournalPicture, Kind::Calibration}, Kind::Calibration},
        {{Kind::Calibration, Kind::Video, Kind::JournalPicture}, Kind::Calibration},
        // Value sets claim nothing: the file is then the first taker's.
        {{Kind::Values}, Kind::Values},
    };
    for (const auto& row : rows) {
        std::array<Kind, 4> order = {Kind::Values, Kind::Calibration, Kind::Video,
                                     Kind::JournalPicture};
        do {
            std::string trace;
            for (Kind kind : row.claims)
                trace += std::string(" claimed by ") + Name(kind);
            trace += ", taken in the order";
            for (Kind kind : order)
                trace += std::string(" ") + Name(kind);
            SCOPED_TRACE(trace);
            const DocumentFiles::Claims claims;
            for (Kind kind : row.claims)
                DocumentFiles::Claim(kind == Kind::JournalPicture
                                         ? QStringLiteral("/work/experiment/data/./Picture.png")
                                         : kFile,
                                     kind);
            // A claimed file is no name for a new file of any part.
            EXPECT_EQ(DocumentFiles::IsTaken(kFile), row.owner != Kind::Values);
            int taken = 0;
            for (Kind kind : order) {
                const bool took = TakeAsItsKindDoes(kFile, kind);
                // Unclaimed, the file goes to whoever comes first.
                const Kind expected = row.owner == Kind::Values ? order.front() : row.owner;
                EXPECT_EQ(took, kind == expected) << Name(kind);
                taken += took ? 1 : 0;
            }
            EXPECT_EQ(taken, 1);
            EXPECT_TRUE(DocumentFiles::Release(kFile));
        } while (std::next_permutation(order.begin(), order.end()));
    }
    EXPECT_FALSE(DocumentFiles::IsTaken(kFile));
}

// The claims are the load's: once it is over, a file that no part took is free again, and one
// that a part took stays that part's.
TEST(DocumentFilesTest, ClaimsLastAsLongAsTheLoad)
{
    const QString kept = QStringLiteral("/work/experiment/images/Kept.png");
    {
        const DocumentFiles::Claims claims;
        DocumentFiles::Claim(kFile, DocumentFileKind::JournalPicture);
        DocumentFiles::Claim(kept, DocumentFileKind::JournalPicture);
        ASSERT_TRUE(DocumentFiles::TakeShared(kept, DocumentFileKind::JournalPicture));
        EXPECT_FALSE(DocumentFiles::TakeUnused(kFile, DocumentFileKind::Values));
    }
    EXPECT_FALSE(DocumentFiles::IsTaken(kFile));
    EXPECT_FALSE(DocumentFiles::TakeUnused(kept, DocumentFileKind::Values));
    EXPECT_TRUE(DocumentFiles::TakeShared(kept, DocumentFileKind::JournalPicture));
    EXPECT_FALSE(DocumentFiles::Release(kept));
    EXPECT_TRUE(DocumentFiles::Release(kept));
    EXPECT_TRUE(DocumentFiles::TakeUnused(kFile, DocumentFileKind::Values));
    EXPECT_TRUE(DocumentFiles::Release(kFile));
}

// A value set that cannot read a copy keeps the claimed file as it was loaded, untouched until
// the next save: the part the file is claimed for still takes it beside it.
TEST(DocumentFilesTest, AFileKeptUntouchedForTheSaveStaysTheClaimedKinds)
{
    const DocumentFiles::Claims claims;
    DocumentFiles::Claim(kFile, DocumentFileKind::JournalPicture);
    DocumentFiles::Share(kFile, DocumentFileKind::Values);
    EXPECT_TRUE(DocumentFiles::TakeShared(kFile, DocumentFileKind::JournalPicture));
    EXPECT_FALSE(DocumentFiles::TakeUnused(kFile, DocumentFileKind::Calibration));
    EXPECT_FALSE(DocumentFiles::Release(kFile));
    EXPECT_TRUE(DocumentFiles::Release(kFile));
}

} // namespace
