// The shared page in a real browser: headless Chromium loads the page with a
// small driver script added at its end, which types into the filter, sorts a
// column and writes what the page then shows into the document, which the
// browser prints; a screenshot at a phone's size is taken too.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "ExchangeFixture.h"
#include "exchange/Publish.h"

namespace cardcat::test {
namespace {

using namespace fld;

const std::string kChromium = CARDCAT_CHROMIUM;

// Runs Chromium headless on `page` with `extra` arguments; its standard output.
std::string RunChromium(const std::filesystem::path& dir, const std::filesystem::path& page, const std::string& extra) {
    std::string command = "'" + kChromium +
                          "' --headless --disable-gpu --no-first-run --disable-background-networking "
                          "--disable-component-update --disable-sync --user-data-dir='" +
                          (dir / "profile").string() + "' ";
    if (::geteuid() == 0) command += "--no-sandbox ";  // Chromium refuses to start as root otherwise
    command += extra + " 'file://" + page.string() + "' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(PublishInABrowser, FilterSortAndTotalsWorkAndNoCatalogTextRuns) {
    ASSERT_FALSE(kChromium.empty()) << "chromium is not installed; scripts/setup.sh installs it";
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor,
                 {
                     {{{Name, "MAYS"}, {Company, "TOPPS"}, {Value, "100"}, {Team, "GIANTS"}}},
                     {{{Name, "SNIDER"}, {Company, "BOWMAN"}, {Value, "20.50"}, {Team, "DODGERS"}}},
                     {{{Name, "<img src=x onerror=ran=1>"}, {Value, "3"}, {Team, "GIANTS"}}},
                     {{{Name, "OTT"}, {Company, "GOUDEY"}, {Value, "1,000"}, {Team, "giants"}}},
                     {{{Name, "GONE"}, {Team, "GIANTS"}}, StatusDeleted},
                 });
    const exchange::StoredCatalog cat = Load(dir.Path());
    exchange::PublishOptions options;
    options.fields = {exchange::FieldNamed(cat, "NAME"), exchange::FieldNamed(cat, "TEAM"),
                      exchange::FieldNamed(cat, "VALUE")};
    ASSERT_TRUE(exchange::PublishPage(cat, dir / "page.html", options).Ok());

    std::string page = ReadString(dir / "page.html");
    const std::string driver = R"(<script>
(function(){
var f=document.getElementById('filter');f.value='GIANTS';f.dispatchEvent(new Event('input'));
var out=[document.getElementById('summary').textContent];
var value=document.querySelectorAll('#cards thead th')[3];value.click();value.click();
var rows=document.querySelectorAll('#cards tbody tr');
for(var i=0;i<rows.length;i++)out.push(rows[i].cells[0].textContent+(rows[i].hidden?'-':'+'));
out.push(value.getAttribute('aria-sort'));
out.push(String(window.ran)+' '+document.querySelectorAll('#cards img').length);
out.push(rows[2].cells[1].textContent);
var p=document.createElement('pre');p.id='result';p.textContent=out.join('|');document.body.appendChild(p);
})();
</script>
</body>)";
    page.replace(page.rfind("</body>"), 7, driver);
    WriteText(dir / "drive.html", page);
    const std::string dom = RunChromium(dir.Path(), dir / "drive.html", "--dump-dom");
    const size_t at = dom.find("<pre id=\"result\">");
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 2000);
    const std::string result = dom.substr(at + 17, dom.find("</pre>", at) - at - 17);
    // Three of the four active cards are GIANTS (the filter is case-blind),
    // worth $104.00 as the search total counts them ("1,000" is 1); sorted
    // by VALUE, highest first: 1, 2, 3, 4. The markup in a NAME is text.
    EXPECT_EQ(result,
              "3 cards of 4, $104.00|1+|2-|3+|4+|descending|undefined 0|"
              "&lt;img src=x onerror=ran=1&gt;");

    const std::string shot = RunChromium(dir.Path(), dir / "page.html",
                                         "--window-size=390,844 --screenshot='" + (dir / "phone.png").string() + "'");
    ASSERT_TRUE(std::filesystem::exists(dir / "phone.png")) << shot;
    const auto png = ReadBytes(dir / "phone.png");
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

}  // namespace
}  // namespace cardcat::test
