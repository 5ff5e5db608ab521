#include "Support/UiTest.h"

#include "UI/DropWell.h"

using namespace Tavorin::Testing;
using Theme::px;

namespace
{
    class DropWellTest : public UiTest
    {
    protected:
        void SetUp() override
        {
            UiTest::SetUp();
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("tavorin-dropwell-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            folder.createDirectory();
            well = std::make_unique<Widgets::DropWell> ("Choose a CSV preset file", "*.csv", "No file chosen");
            well->setLookAndFeel (lookAndFeel.get());
            well->setSize (340, 200);
            well->onFileChosen = [this] (const juce::File& f) { chosen.push_back (f); };
        }

        void TearDown() override
        {
            well->setLookAndFeel (nullptr);
            well.reset();
            folder.deleteRecursively();
            UiTest::TearDown();
        }

        juce::File make (const juce::String& name, const juce::String& text = "Nr,Name\r\n1,Pad\r\n")
        {
            auto f = folder.getChildFile (name);
            f.replaceWithText (text);
            return f;
        }

        juce::File folder;
        std::unique_ptr<Widgets::DropWell> well;
        std::vector<juce::File> chosen;
    };
}

TEST_F (DropWellTest, MatchesByWildcardListIgnoringCase)
{
    struct Case { const char* wildcards; const char* name; bool matches; };
    const Case cases[] = {
        { "*.csv", "presets.csv", true },
        { "*.csv", "PRESETS.CSV", true },
        { "*.csv", "presets.csv.txt", false },
        { "*.syx;*.mid", "dump.mid", true },
        { "*.syx, *.mid", "dump.MID", true },
        { "*.syx,*.mid", "dump.midi", false },
        { "", "no-extension", true },
        { "*", "anything.bin", true },
        { ";;", "presets.csv", false },
        { " *.csv ;", "presets.csv", true },
    };
    for (auto& c : cases)
    {
        Widgets::DropWell w ("Title", c.wildcards, "Empty");
        EXPECT_EQ (w.matches (folder.getChildFile (c.name)), c.matches) << c.wildcards << " / " << c.name;
    }
}

TEST_F (DropWellTest, TakesOneMatchingFileByDrop)
{
    const auto csv = make ("bank-a.csv");
    EXPECT_TRUE (well->isInterestedInFileDrag ({ csv.getFullPathName() }));
    well->fileDragEnter ({ csv.getFullPathName() }, 10, 10);
    EXPECT_TRUE (well->dragOver);
    const auto over = render (*well);
    EXPECT_TRUE (coloursMatch (over.getPixelAt (20, 100), Theme::Item, 1));

    well->filesDropped ({ csv.getFullPathName() }, 10, 10);
    EXPECT_FALSE (well->dragOver);
    EXPECT_EQ (well->file, csv);
    ASSERT_EQ (chosen.size(), 1u);
    EXPECT_EQ (chosen[0], csv);
    EXPECT_TRUE (coloursMatch (render (*well).getPixelAt (20, 100), Theme::Well, 1));

    // The same file again still tells the owner.
    well->filesDropped ({ csv.getFullPathName() }, 10, 10);
    EXPECT_EQ (chosen.size(), 2u);
}

TEST_F (DropWellTest, RefusesSeveralFilesOrTheWrongKind)
{
    const auto a = make ("a.csv"), b = make ("b.csv"), text = make ("notes.txt");
    EXPECT_FALSE (well->isInterestedInFileDrag ({ a.getFullPathName(), b.getFullPathName() }));
    EXPECT_FALSE (well->isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_FALSE (well->isInterestedInFileDrag ({}));
    EXPECT_FALSE (well->isInterestedInFileDrag ({ "relative/a.csv" }));

    well->filesDropped ({ a.getFullPathName(), b.getFullPathName() }, 0, 0);
    well->filesDropped ({ text.getFullPathName() }, 0, 0);
    EXPECT_EQ (well->file, juce::File());
    EXPECT_TRUE (chosen.empty());
    EXPECT_FALSE (well->dragOver);
    EXPECT_EQ (well->secondLine(), "No file chosen");

    well->fileDragEnter ({ a.getFullPathName() }, 0, 0);
    well->fileDragExit ({ a.getFullPathName() });
    EXPECT_FALSE (well->dragOver);
}

TEST_F (DropWellTest, ShowsTheHeldFileAndItsSize)
{
    const auto csv = make ("bank-a.csv", juce::String::repeatedString ("x", 2048));
    EXPECT_EQ (well->chooseButton.getButtonText(), "Choose file");
    EXPECT_EQ (well->getTitle(), "Choose a CSV preset file");
    EXPECT_EQ (well->secondLine(), "No file chosen");
    well->filesDropped ({ csv.getFullPathName() }, 0, 0);
    EXPECT_EQ (well->secondLine(), "bank-a.csv  " + juce::File::descriptionOfSizeInBytes (2048));
    EXPECT_EQ (well->secondLine(), "bank-a.csv  2.0 KB");
    csv.deleteFile();
    EXPECT_EQ (well->secondLine(), "bank-a.csv  0 bytes");
    EXPECT_EQ (well->file, csv);  // never cleared by the well itself
}

TEST_F (DropWellTest, ChooserStartsAtTheHeldFileWhileItExists)
{
    EXPECT_EQ (well->chooserStart(), juce::File());
    const auto csv = make ("bank-a.csv");
    well->chooserFinished (csv);
    EXPECT_EQ (well->file, csv);
    EXPECT_EQ (chosen.size(), 1u);
    EXPECT_EQ (well->chooserStart(), csv);
    csv.deleteFile();
    EXPECT_EQ (well->chooserStart(), juce::File());

    // Cancelling, a folder, or a file gone before the answer change nothing.
    well->chooserFinished (juce::File());
    well->chooserFinished (folder);
    well->chooserFinished (folder.getChildFile ("gone.csv"));
    EXPECT_EQ (chosen.size(), 1u);

    // The chooser's own filter applies; the well does not check the pattern again.
    const auto other = make ("list.txt");
    well->chooserFinished (other);
    EXPECT_EQ (well->file, other);
    EXPECT_EQ (chosen.size(), 2u);
}

TEST_F (DropWellTest, ButtonSitsBelowTheMiddleAtBothScales)
{
    for (float scale : { 1.0f, 1.5f })
    {
        Theme::setScale (scale);
        well->setSize (px (340.0f * scale), px (200.0f * scale));
        well->resized();
        const auto b = well->chooseButton.getBounds();
        const int width = juce::jmax (px (120.0f * scale), Widgets::idealButtonWidth (well->chooseButton));
        EXPECT_EQ (b.getWidth(), width);
        EXPECT_EQ (b.getHeight(), px (Theme::ControlHeight));
        EXPECT_EQ (b.getX(), well->getWidth() / 2 - width / 2);
        EXPECT_EQ (b.getY(), well->getHeight() / 2 + px (40.0f * scale));

        const auto image = render (*well);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (b.getX() + 4, b.getCentreY()), Theme::Item, 1));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (6, well->getHeight() / 2), Theme::Well, 1));
    }
}

TEST_F (DropWellTest, ChooserCompletionAfterTheWellIsGoneDoesNothing)
{
    // The completion holds only a weak reference: once the well is gone it is null.
    juce::WeakReference<Widgets::DropWell> ref (well.get());
    EXPECT_NE (ref.get(), nullptr);
    well->setLookAndFeel (nullptr);
    well.reset();
    EXPECT_EQ (ref.get(), nullptr);
    well = std::make_unique<Widgets::DropWell> ("t", "*.csv", "e");
}
