// What the catalog program finds after the utilities program ran in its
// folder: the switch on in its menu, the index files open and searched, the
// new labels on its form.
#include <gtest/gtest.h>

#include "form/IndexSet.h"
#include "index/IndexKeys.h"
#include "utility/CatalogMaker.h"
#include "utility/UtilityFixture.h"

namespace cardcat::test {
namespace {

TEST(CatalogAfterUtilities, ShowsTheSwitchSearchesTheBuiltFilesAndPaintsTheNewLabels) {
    Flow f;
    f.CopySample("investor");
    std::vector<CardRow> rows = MixedCatalog(3000);
    WriteCatalog(f.PathOf("SAMPLE.DAT"), rows);
    {
        ScriptedTerminal none;
        utility::Utility u(none, f.dir.Path());
        u.syncBuilds = false;
        utility::LoadUtilitySettings(u);
        ASSERT_TRUE(utility::BuildIndexes(u).ok());
        utility::StoreIndexSwitchSetting(u, true);
        utility::StoreLabelText(u, 2, "BAND");
        utility::StoreLabelText(u, 3, "LOT");
    }

    EXPECT_FALSE(f.Run({}).has_value());
    EXPECT_AT(f, 25, 33, " INDEX [ ON  ] ");
    ASSERT_TRUE(f.app->indexes.IndexInUse);  // all three files opened
    IndexSet& set = IndexSetOf(*f.app);
    for (int slot = 1; slot <= 3; ++slot) ASSERT_NE(set.Handle(slot), 0) << slot;

    // The lookup the indexed search makes finds every active entry under
    // each of its keys, stepping over the entries with the same key.
    for (size_t i = 0; i < rows.size(); i += 7) {
        if (rows[i].status != StatusActive) continue;
        const MainPart main = MainRecord(rows[i]);
        for (int slot = 1; slot <= 3; ++slot) {
            const std::string key = SlotKey(slot - 1, main);
            if (KeyIsBlank(key)) continue;
            int64_t entry = 0;
            ASSERT_EQ(IndexLookup(set, slot, key, entry), 0) << key;
            while (entry != static_cast<int64_t>(i + 1) && IndexStep(set, slot, true, entry) == 0) {}
            EXPECT_EQ(entry, static_cast<int64_t>(i + 1)) << "slot " << slot << " " << key;
        }
    }

    // A new entry's page 2 shows the labels as stored, each in its width.
    EXPECT_FALSE(f.Run(Script("1", key::Scan(key::PgDn))).has_value());
    const std::string screen = f.Dump();
    EXPECT_NE(screen.find("BAND"), std::string::npos) << screen;
    EXPECT_NE(screen.find("LOT"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("TEAM"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("SET"), std::string::npos) << screen;
}

}  // namespace
}  // namespace cardcat::test
