// Makers' editor backups: the input is read as a MiniFreak V list and preset
// file, a Typhon preset and a Roland Boutique .PRM file.
#include "FuzzSupport.h"

#include "Fetch/BackupImport.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
    Fetch::DeviceProfile profileFor (const char* format)
    {
        Fetch::DeviceProfile profile;
        profile.id = "fuzz";
        profile.name = "Fuzz";
        profile.backupFormat = format;
        Fetch::ProfileBank bank;
        bank.name = "A";
        bank.count = 128;
        profile.banks = { bank, bank };
        return profile;
    }

    void readAs (const char* format, const juce::File& picked)
    {
        Fetch::BackupImport::BackupRead out;
        juce::String error;
        Fetch::BackupImport::read (profileFor (format), picked, out, error);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    const auto& scratch = Tavorin::Fuzz::scratchFolder();

    // A list whose entries may name "a.mnfx", which holds the same bytes.
    Tavorin::Fuzz::writeScratch ("minifreak/Backup 1/a.mnfx", data, size);
    readAs ("minifreak-v", Tavorin::Fuzz::writeScratch ("minifreak/Backup 1.json", data, size));
    Fetch::BackupImport::parseMnfx (Tavorin::Fuzz::text (data, size));

    Tavorin::Fuzz::writeScratch ("typhon/BANK 1/1.typhonpr", data, size);
    readAs ("typhon-pm", scratch.getChildFile ("typhon"));

    Tavorin::Fuzz::writeScratch ("roland/BACKUP/JU06A_PATCH1.PRM", data, size);
    readAs ("roland-prm", scratch.getChildFile ("roland"));

    // The first line, as bytes, names an UNO preset file: the editor keeps the
    // slot number in the name, and a name need not be UTF-8.
    const auto* lineEnd = size > 0 ? static_cast<const uint8_t*> (std::memchr (data, '\n', size)) : nullptr;
    const auto nameLength = juce::jmin (lineEnd != nullptr ? (size_t) (lineEnd - data) : size, (size_t) 200);
    const std::string name (reinterpret_cast<const char*> (data), nameLength);
    if (nameLength > 0 && name.find_first_of (std::string ("/\0", 2)) == std::string::npos)
    {
        const auto uno = scratch.getChildFile ("uno");
        uno.createDirectory();
        const auto path = uno.getFullPathName().toStdString() + "/" + name + ".unosyp";
        const int fd = ::open (path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::close (fd);
            readAs ("uno-editor", uno);
            ::unlink (path.c_str());
        }
    }
    return 0;
}
