#include "SynthPackFile.h"

#include "Integrity.h"
#include "Log.h"
#include "LooseJson.h"
#include "SafePaths.h"

#include <cmath>
#include <limits>

namespace
{
namespace Json = Tavorin::LooseJson;

const juce::Identifier synthKey ("synth"), configurationsKey ("configurations"), parametersKey ("parameters"),
    idKey ("id"), nameKey ("name"), manufacturerKey ("manufacturer"), nrBaseKey ("nrBase"),
    useGlobalNumberingKey ("useGlobalNumbering"), activeConfigurationIdKey ("activeConfigurationId"),
    fetchKey ("fetch"), profileIdKey ("profileId"), inputPortKey ("inputPort"), outputPortKey ("outputPort"),
    deviceIdKey ("deviceId"), keepPatchDataKey ("keepPatchData"), lastFetchedKey ("lastFetched"),
    bankNumbersKey ("bankNumbers"), banksKey ("banks"), presetsKey ("presets"), modifiedsKey ("modifieds");

const juce::Identifier synthIdKey ("synthId"), deviceKey ("device"), csvPathKey ("csvPath"),
    importDateKey ("importDate"), rowCountKey ("rowCount"), skippedRowCountKey ("skippedRowCount"),
    midiChannelKey ("midiChannel"), throttleEnabledKey ("throttleEnabled"),
    throttleIntervalMsKey ("throttleIntervalMs"), presetSendDelayMsKey ("presetSendDelayMs"),
    preferSysExOverCcKey ("preferSysExOverCc"), sysexDeviceKey ("sysexDevice"), machineGroupsKey ("machineGroups"),
    sectionGroupsKey ("sectionGroups"), paramsKey ("params"), overviewParamIdsKey ("overviewParamIds");

const juce::Identifier manufacturerIdKey ("manufacturerId"), modelIdKey ("modelId"),
    defaultDeviceIdKey ("defaultDeviceId"), writeCommandKey ("writeCommand"), readCommandKey ("readCommand"),
    minIntervalMsKey ("minIntervalMs"), templateKey ("template"), setupKey ("setup"), verifiedKey ("verified"),
    identityManufacturerKey ("identityManufacturer"), identityFamilyKey ("identityFamily"),
    identityMemberKey ("identityMember"), iprKey ("ipr"), iprChannelIndexKey ("iprChannelIndex"),
    readBlocksKey ("readBlocks"), addressKey ("address"), sizeKey ("size");

const juce::Identifier prefixKey ("prefix"), labelKey ("label"), isExclusiveKey ("isExclusive"),
    instanceCaptionKey ("instanceCaption"), sectionsKey ("sections"), instanceLabelsKey ("instanceLabels");

const juce::Identifier sectionKey ("section"), descriptionKey ("description"), notesKey ("notes"),
    protocolKey ("protocol"), ccMsbKey ("ccMsb"), nrpnMsbKey ("nrpnMsb"), nrpnLsbKey ("nrpnLsb"),
    minValueKey ("minValue"), maxValueKey ("maxValue"), defaultValueKey ("defaultValue"),
    orientationKey ("orientation"), usageKey ("usage"), sysexAddressKey ("sysexAddress"),
    sysexEncodingKey ("sysexEncoding"), sysexRawMinKey ("sysexRawMin"), sysexRawMaxKey ("sysexRawMax"),
    sysexRawDefaultKey ("sysexRawDefault"), sysexDisplayMinKey ("sysexDisplayMin"),
    sysexDisplayMaxKey ("sysexDisplayMax"), valueKey ("value"), isRangeKey ("isRange"), rangeMaxKey ("rangeMax");

constexpr int maxSysExAddressBytes = 5;

struct ObjectBuilder
{
    juce::var value = Json::newObject();
    ObjectBuilder& set (const juce::Identifier& key, const juce::var& v)
    {
        value.getDynamicObject()->setProperty (key, v);
        return *this;
    }
};

juce::String byteText (uint8_t byte)
{
    return juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
}

void readByteText (const juce::var& object, const juce::Identifier& key, uint8_t& field)
{
    auto text = Json::text (object, key);
    if (text.isNotEmpty())
        field = (uint8_t) (text.getHexValue32() & 0xff);
}

// A number from the file clamped to the range before it becomes an int, so
// no value is out of range or undefined to convert.
int clampedInteger (const juce::var& object, const juce::Identifier& key, int fallback, int lowest, int highest)
{
    if (! Json::has (object, key))
        return fallback;
    const auto value = (double) Json::get (object, key);
    return std::isnan (value) ? fallback : (int) juce::jlimit ((double) lowest, (double) highest, value);
}

juce::var stringsToVar (const std::vector<juce::String>& texts) { return Json::stringArray (texts); }

// ---- parameter list ----------------------------------------------------------

juce::var deviceToVar (const Parameters::SysExDevice& device)
{
    ObjectBuilder o;
    o.set (manufacturerIdKey, bytesToHexString (device.manufacturerId))
        .set (modelIdKey, bytesToHexString (device.modelId))
        .set (defaultDeviceIdKey, byteText (device.defaultDeviceId))
        .set (writeCommandKey, byteText (device.writeCommand))
        .set (readCommandKey, byteText (device.readCommand))
        .set (minIntervalMsKey, device.minIntervalMs);

    if (device.messageTemplate.isNotEmpty())
        o.set (templateKey, device.messageTemplate);
    if (device.setup.isNotEmpty())
        o.set (setupKey, device.setup);
    if (device.verified.isNotEmpty())
        o.set (verifiedKey, device.verified);

    if (! device.identityFamily.empty())
        o.set (identityManufacturerKey, bytesToHexString (device.identityManufacturer))
            .set (identityFamilyKey, bytesToHexString (device.identityFamily))
            .set (identityMemberKey, bytesToHexString (device.identityMember));

    if (device.ipr)
        o.set (iprKey, true).set (iprChannelIndexKey, device.iprChannelIndex);

    if (! device.readBlocks.empty())
    {
        juce::Array<juce::var> blocks;
        for (auto& block : device.readBlocks)
            blocks.add (ObjectBuilder().set (addressKey, bytesToHexString (block.address)).set (sizeKey, block.size).value);
        o.set (readBlocksKey, blocks);
    }

    return o.value;
}

void deviceFromVar (const juce::var& v, Parameters::SysExDevice& device)
{
    device.manufacturerId = bytesFromHexString (Json::text (v, manufacturerIdKey));
    device.modelId = bytesFromHexString (Json::text (v, modelIdKey));
    readByteText (v, defaultDeviceIdKey, device.defaultDeviceId);
    readByteText (v, writeCommandKey, device.writeCommand);
    readByteText (v, readCommandKey, device.readCommand);
    device.minIntervalMs = clampedInteger (v, minIntervalMsKey, 0, 0, Parameters::SysExDevice::maxIntervalMs);
    device.ipr = Json::boolean (v, iprKey, false);
    device.messageTemplate = Json::text (v, templateKey);
    device.setup = Json::text (v, setupKey);
    device.verified = Json::text (v, verifiedKey);
    device.identityManufacturer = bytesFromHexString (Json::text (v, identityManufacturerKey));
    device.identityFamily = bytesFromHexString (Json::text (v, identityFamilyKey));
    device.identityMember = bytesFromHexString (Json::text (v, identityMemberKey));
    device.iprChannelIndex = Json::integer (v, iprChannelIndexKey, -1);

    for (auto& element : Json::elements (Json::get (v, readBlocksKey)))
    {
        Parameters::SysExReadBlock block;
        block.address = bytesFromHexString (Json::text (element, addressKey));
        block.size = clampedInteger (element, sizeKey, 0, 0, std::numeric_limits<int>::max());
        if (block.canRequest())
            device.readBlocks.push_back (std::move (block));
    }
}

const char* protocolText (int protocol)
{
    return protocol == Parameters::ParamDef::sysex ? "SysEx" : protocol == Parameters::ParamDef::nrpn ? "NRPN" : "CC";
}

int protocolFromText (const juce::String& text)
{
    if (text == "NRPN")
        return Parameters::ParamDef::nrpn;
    if (text == "SysEx")
        return Parameters::ParamDef::sysex;
    return Parameters::ParamDef::cc;
}

juce::var paramToVar (const Parameters::ParamDef& def)
{
    juce::Array<juce::var> usage;
    for (auto& entry : def.usage)
        usage.add (ObjectBuilder()
                       .set (valueKey, entry.value)
                       .set (labelKey, entry.label)
                       .set (isRangeKey, entry.isRange)
                       .set (rangeMaxKey, entry.rangeMax)
                       .value);

    ObjectBuilder o;
    o.set (sectionKey, def.section)
        .set (nameKey, def.name)
        .set (descriptionKey, def.description)
        .set (notesKey, def.notes)
        .set (protocolKey, protocolText (def.protocol))
        .set (ccMsbKey, def.ccMsb)
        .set (nrpnMsbKey, def.nrpnMsb)
        .set (nrpnLsbKey, def.nrpnLsb)
        .set (minValueKey, def.minValue)
        .set (maxValueKey, def.maxValue)
        .set (defaultValueKey, def.defaultValue)
        .set (orientationKey, def.centered ? "centered" : "0-based")
        .set (usageKey, usage);

    const auto addressSize = def.sysexAddress.size();
    if (def.sysexEncoding != Parameters::SysExEncoding::none && addressSize >= 1 && addressSize <= maxSysExAddressBytes)
        o.set (sysexAddressKey, bytesToHexString (def.sysexAddress))
            .set (sysexEncodingKey, Parameters::sysExEncodingName (def.sysexEncoding))
            .set (sysexRawMinKey, def.sysexRawMin)
            .set (sysexRawMaxKey, def.sysexRawMax)
            .set (sysexRawDefaultKey, def.sysexRawDefault)
            .set (sysexDisplayMinKey, def.sysexDisplayMin)
            .set (sysexDisplayMaxKey, def.sysexDisplayMax);

    return o.value;
}

Parameters::ParamDef paramFromVar (const juce::var& v)
{
    Parameters::ParamDef def;
    def.section = Json::text (v, sectionKey);
    def.name = Json::text (v, nameKey);
    def.description = Json::text (v, descriptionKey);
    def.notes = Json::text (v, notesKey);
    def.protocol = protocolFromText (Json::text (v, protocolKey, "CC"));
    def.ccMsb = Json::integer (v, ccMsbKey, -1);
    def.nrpnMsb = Json::integer (v, nrpnMsbKey, -1);
    def.nrpnLsb = Json::integer (v, nrpnLsbKey, -1);
    def.minValue = Json::integer (v, minValueKey, 0);
    def.maxValue = Json::integer (v, maxValueKey, 127);
    def.defaultValue = Json::integer (v, defaultValueKey, 64);
    def.centered = Json::text (v, orientationKey, "0-based") == "centered";

    for (auto& element : Json::elements (Json::get (v, usageKey)))
        def.usage.push_back ({ Json::integer (element, valueKey, 0), Json::text (element, labelKey),
                               Json::boolean (element, isRangeKey, false), Json::integer (element, rangeMaxKey, 0) });

    const auto address = Json::text (v, sysexAddressKey);
    if (address.isNotEmpty())
    {
        // Later defaults take the values just read.
        def.sysexAddress = bytesFromHexString (address);
        def.sysexEncoding = Parameters::sysExEncodingFromName (Json::text (v, sysexEncodingKey));
        def.sysexRawMin = Json::integer (v, sysexRawMinKey, 0);
        def.sysexRawMax = Json::integer (v, sysexRawMaxKey, 0);
        def.sysexRawDefault = Json::integer (v, sysexRawDefaultKey, def.sysexRawMin);
        def.sysexDisplayMin = Json::integer (v, sysexDisplayMinKey, def.sysexRawMin);
        def.sysexDisplayMax = Json::integer (v, sysexDisplayMaxKey, def.sysexRawMax);
    }

    return def;
}

// ---- pack payload -------------------------------------------------------------

juce::var fetchToVar (const FetchSettings& fetch)
{
    ObjectBuilder o;
    o.set (profileIdKey, fetch.profileId)
        .set (inputPortKey, fetch.inputPort)
        .set (outputPortKey, fetch.outputPort)
        .set (deviceIdKey, fetch.deviceId)
        .set (keepPatchDataKey, fetch.keepPatchData)
        .set (lastFetchedKey, fetch.lastFetched);
    if (fetch.bankNumbers.isNotEmpty())
        o.set (bankNumbersKey, fetch.bankNumbers);
    return o.value;
}

FetchSettings fetchFromVar (const juce::var& v)
{
    FetchSettings fetch;
    fetch.profileId = Json::text (v, profileIdKey);
    fetch.inputPort = Json::text (v, inputPortKey);
    fetch.outputPort = Json::text (v, outputPortKey);
    fetch.deviceId = Json::integer (v, deviceIdKey, -1);
    fetch.keepPatchData = Json::boolean (v, keepPatchDataKey, true);
    fetch.lastFetched = Json::text (v, lastFetchedKey);
    fetch.bankNumbers = Json::text (v, bankNumbersKey);
    return fetch;
}

int nrBaseFrom (const juce::var& synth)
{
    if (! Json::has (synth, nrBaseKey))
        return 1;
    auto value = Json::get (synth, nrBaseKey);
    if (value.isVoid())
        return 1;
    return Json::toInt (value) == 0 ? 0 : 1;
}

bool payloadHoldsData (const juce::var& payload)
{
    for (auto& configuration : Json::elements (Json::get (payload, configurationsKey)))
        for (auto* key : { &banksKey, &presetsKey, &modifiedsKey })
            if (! Json::elements (Json::get (configuration, *key)).isEmpty())
                return true;
    return false;
}

bool diskHoldsData (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    const auto reading = Tavorin::Integrity::readFile (file);

    // A damaged pack still holding presets is not replaced by an empty synth
    // either: recovery from a backup may still want it.
    if (! reading.readable() && reading.result != Tavorin::Integrity::damaged)
        return false;

    return payloadHoldsData (reading.payload);
}

// ---- the same objects straight into a FlatJson (the pack's write) ------------

const char* k (const juce::Identifier& name) { return Tavorin::FlatJson::keyOf (name); }

void addDevice (Tavorin::FlatJson& d, const char* key, const Parameters::SysExDevice& device)
{
    d.beginObject (key);
    d.addOwnedText (k (manufacturerIdKey), bytesToHexString (device.manufacturerId));
    d.addOwnedText (k (modelIdKey), bytesToHexString (device.modelId));
    d.addOwnedText (k (defaultDeviceIdKey), byteText (device.defaultDeviceId));
    d.addOwnedText (k (writeCommandKey), byteText (device.writeCommand));
    d.addOwnedText (k (readCommandKey), byteText (device.readCommand));
    d.addInt (k (minIntervalMsKey), device.minIntervalMs);

    if (device.messageTemplate.isNotEmpty())
        d.addText (k (templateKey), device.messageTemplate);
    if (device.setup.isNotEmpty())
        d.addText (k (setupKey), device.setup);
    if (device.verified.isNotEmpty())
        d.addText (k (verifiedKey), device.verified);

    if (! device.identityFamily.empty())
    {
        d.addOwnedText (k (identityManufacturerKey), bytesToHexString (device.identityManufacturer));
        d.addOwnedText (k (identityFamilyKey), bytesToHexString (device.identityFamily));
        d.addOwnedText (k (identityMemberKey), bytesToHexString (device.identityMember));
    }

    if (device.ipr)
    {
        d.addBool (k (iprKey), true);
        d.addInt (k (iprChannelIndexKey), device.iprChannelIndex);
    }

    if (! device.readBlocks.empty())
    {
        d.beginArray (k (readBlocksKey));
        for (auto& block : device.readBlocks)
        {
            d.beginObject();
            d.addOwnedText (k (addressKey), bytesToHexString (block.address));
            d.addInt (k (sizeKey), block.size);
            d.end();
        }
        d.end();
    }
    d.end();
}

void addParam (Tavorin::FlatJson& d, const Parameters::ParamDef& def)
{
    d.beginObject();
    d.addText (k (sectionKey), def.section);
    d.addText (k (nameKey), def.name);
    d.addText (k (descriptionKey), def.description);
    d.addText (k (notesKey), def.notes);
    d.addText (k (protocolKey), protocolText (def.protocol));
    d.addInt (k (ccMsbKey), def.ccMsb);
    d.addInt (k (nrpnMsbKey), def.nrpnMsb);
    d.addInt (k (nrpnLsbKey), def.nrpnLsb);
    d.addInt (k (minValueKey), def.minValue);
    d.addInt (k (maxValueKey), def.maxValue);
    d.addInt (k (defaultValueKey), def.defaultValue);
    d.addText (k (orientationKey), def.centered ? "centered" : "0-based");

    d.beginArray (k (usageKey));
    for (auto& entry : def.usage)
    {
        d.beginObject();
        d.addInt (k (valueKey), entry.value);
        d.addText (k (labelKey), entry.label);
        d.addBool (k (isRangeKey), entry.isRange);
        d.addInt (k (rangeMaxKey), entry.rangeMax);
        d.end();
    }
    d.end();

    const auto addressSize = def.sysexAddress.size();
    if (def.sysexEncoding != Parameters::SysExEncoding::none && addressSize >= 1 && addressSize <= maxSysExAddressBytes)
    {
        d.addOwnedText (k (sysexAddressKey), bytesToHexString (def.sysexAddress));
        d.addOwnedText (k (sysexEncodingKey), Parameters::sysExEncodingName (def.sysexEncoding));
        d.addInt (k (sysexRawMinKey), def.sysexRawMin);
        d.addInt (k (sysexRawMaxKey), def.sysexRawMax);
        d.addInt (k (sysexRawDefaultKey), def.sysexRawDefault);
        d.addInt (k (sysexDisplayMinKey), def.sysexDisplayMin);
        d.addInt (k (sysexDisplayMaxKey), def.sysexDisplayMax);
    }
    d.end();
}

void addSynthConfig (Tavorin::FlatJson& d, const char* key, const Parameters::SynthConfig& config)
{
    d.beginObject (key);
    d.addText (k (synthIdKey), config.synthId);
    d.addText (k (manufacturerKey), config.manufacturer);
    d.addText (k (deviceKey), config.device);
    d.addText (k (csvPathKey), config.csvPath);
    d.addText (k (importDateKey), config.importDate);
    d.addInt (k (rowCountKey), config.rowCount);
    d.addInt (k (skippedRowCountKey), config.skippedRowCount);
    d.addInt (k (midiChannelKey), config.midiChannel);
    d.addBool (k (throttleEnabledKey), config.throttleEnabled);
    d.addInt (k (throttleIntervalMsKey), config.throttleIntervalMs);
    d.addInt (k (presetSendDelayMsKey), config.presetSendDelayMs);
    d.addBool (k (preferSysExOverCcKey), config.preferSysExOverCc);

    if (config.sysexDevice.hasDescription())
        addDevice (d, k (sysexDeviceKey), config.sysexDevice);

    d.beginArray (k (machineGroupsKey));
    for (auto& group : config.machineGroups)
    {
        d.beginObject();
        d.addText (k (prefixKey), group.prefix);
        d.addText (k (labelKey), group.label);
        d.addBool (k (isExclusiveKey), group.isExclusive);
        d.end();
    }
    d.end();

    d.beginArray (k (sectionGroupsKey));
    for (auto& group : config.sectionGroups)
    {
        d.beginObject();
        d.addText (k (labelKey), group.label);
        d.addText (k (instanceCaptionKey), group.instanceCaption);
        d.addStrings (k (sectionsKey), group.sections);
        d.addStrings (k (instanceLabelsKey), group.instanceLabels);
        d.end();
    }
    d.end();

    d.beginArray (k (paramsKey));
    for (auto& def : config.params)
        addParam (d, def);
    d.end();

    d.addStrings (k (overviewParamIdsKey), config.overviewParamIds);
    d.end();
}
}

juce::String bytesToHexString (const std::vector<uint8_t>& bytes)
{
    juce::String text;
    text.preallocateBytes (bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (i > 0)
            text << ' ';
        text << byteText (bytes[i]);
    }
    return text;
}

std::vector<uint8_t> bytesFromHexString (const juce::String& text)
{
    std::vector<uint8_t> bytes;
    for (auto& token : juce::StringArray::fromTokens (text, " ,", {}))
    {
        if (token.trim().isEmpty())
            continue;

        const auto value = token.getHexValue32();
        if (value >= 0 && value <= 0xff)
            bytes.push_back ((uint8_t) value);
    }
    return bytes;
}

juce::var synthConfigToVar (const Parameters::SynthConfig& config)
{
    ObjectBuilder o;
    o.set (synthIdKey, config.synthId)
        .set (manufacturerKey, config.manufacturer)
        .set (deviceKey, config.device)
        .set (csvPathKey, config.csvPath)
        .set (importDateKey, config.importDate)
        .set (rowCountKey, config.rowCount)
        .set (skippedRowCountKey, config.skippedRowCount)
        .set (midiChannelKey, config.midiChannel)
        .set (throttleEnabledKey, config.throttleEnabled)
        .set (throttleIntervalMsKey, config.throttleIntervalMs)
        .set (presetSendDelayMsKey, config.presetSendDelayMs)
        .set (preferSysExOverCcKey, config.preferSysExOverCc);

    if (config.sysexDevice.hasDescription())
        o.set (sysexDeviceKey, deviceToVar (config.sysexDevice));

    juce::Array<juce::var> machineGroups, sectionGroups, params;
    for (auto& group : config.machineGroups)
        machineGroups.add (ObjectBuilder()
                               .set (prefixKey, group.prefix)
                               .set (labelKey, group.label)
                               .set (isExclusiveKey, group.isExclusive)
                               .value);

    for (auto& group : config.sectionGroups)
        sectionGroups.add (ObjectBuilder()
                               .set (labelKey, group.label)
                               .set (instanceCaptionKey, group.instanceCaption)
                               .set (sectionsKey, stringsToVar (group.sections))
                               .set (instanceLabelsKey, stringsToVar (group.instanceLabels))
                               .value);

    params.ensureStorageAllocated ((int) config.params.size());
    for (auto& def : config.params)
        params.add (paramToVar (def));

    o.set (machineGroupsKey, machineGroups)
        .set (sectionGroupsKey, sectionGroups)
        .set (paramsKey, params)
        .set (overviewParamIdsKey, stringsToVar (config.overviewParamIds));
    return o.value;
}

bool synthConfigFromVar (const juce::var& v, Parameters::SynthConfig& config)
{
    if (! Json::isObjectLike (v))
        return false;

    config = {};
    config.synthId = Json::text (v, synthIdKey);
    config.manufacturer = Json::text (v, manufacturerKey);
    config.device = Json::text (v, deviceKey);
    config.csvPath = Json::text (v, csvPathKey);
    config.importDate = Json::text (v, importDateKey);
    config.rowCount = Json::integer (v, rowCountKey, 0);
    config.skippedRowCount = Json::integer (v, skippedRowCountKey, 0);
    config.midiChannel = Json::integer (v, midiChannelKey, 1);
    config.throttleEnabled = Json::boolean (v, throttleEnabledKey, true);
    config.throttleIntervalMs = clampedInteger (v, throttleIntervalMsKey, 5, 0, Parameters::SysExDevice::maxIntervalMs);
    config.presetSendDelayMs = Json::integer (v, presetSendDelayMsKey, 0);
    config.preferSysExOverCc = Json::boolean (v, preferSysExOverCcKey, false);

    auto device = Json::get (v, sysexDeviceKey);
    if (Json::isObjectLike (device))
        deviceFromVar (device, config.sysexDevice);

    for (auto& element : Json::elements (Json::get (v, machineGroupsKey)))
        config.machineGroups.push_back ({ Json::text (element, prefixKey), Json::text (element, labelKey),
                                          Json::boolean (element, isExclusiveKey, true) });

    for (auto& element : Json::elements (Json::get (v, sectionGroupsKey)))
    {
        Parameters::SectionGroup group { Json::text (element, labelKey), Json::text (element, instanceCaptionKey),
                                         Json::strings (Json::get (element, sectionsKey)),
                                         Json::strings (Json::get (element, instanceLabelsKey)) };
        if (group.label.isNotEmpty() && ! group.sections.empty() && group.instanceLabels.size() == group.sections.size())
            config.sectionGroups.push_back (std::move (group));
    }

    auto& params = Json::elements (Json::get (v, paramsKey));
    config.params.reserve ((size_t) params.size());
    for (auto& element : params)
        config.params.push_back (paramFromVar (element));

    juce::StringArray seen;
    for (auto& id : Json::strings (Json::get (v, overviewParamIdsKey)))
    {
        if (seen.contains (id))
            continue;
        seen.add (id);
        config.overviewParamIds.push_back (id);
    }

    return true;
}

juce::File SynthPackFile::fileFor (const juce::String& synthId) const
{
    // File("").getChildFile would name a folder at the file system's root.
    if (folder.getFullPathName().isEmpty())
        return {};

    if (! Tavorin::SafePaths::isSafeComponent (synthId + ".json") || ! Tavorin::SafePaths::isSafeComponent (synthId))
    {
        Tavorin::Log::write ("SynthPackFile: refusing unsafe synth id " + synthId.quoted());
        return {};
    }

    return folder.getChildFile (synthsFolderName).getChildFile (synthId + ".json");
}

juce::String SynthPackFile::relativePathFor (const juce::String& synthId)
{
    return juce::String (synthsFolderName) + "/" + synthId + ".json";
}

bool SynthPackFile::isEmptyInMemory (const Synthesizer& synth)
{
    for (auto& configuration : synth.configurations)
        if (! configuration.banks.empty() || ! configuration.presets.empty() || ! configuration.modifieds.empty())
            return false;
    return true;
}

bool SynthPackFile::load (const juce::String& synthId, Synthesizer& synth, Parameters::SynthConfig& config,
                          int* revisionOut) const
{
    if (revisionOut != nullptr)
        *revisionOut = 0;

    const auto file = fileFor (synthId);
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return false;

    // The presets, most of the work, are read while the file's hashes are
    // checked, and the few values around them are made vars meanwhile.
    Tavorin::Integrity::FlatReading flat;
    std::vector<std::vector<Preset>> presetsOf; // of each configuration
    std::vector<juce::var> aroundPresets;       // each configuration without its presets
    juce::var flatPayload;                      // without the configurations
    const auto reading = Tavorin::Integrity::readFile (file, flat, [&] (Tavorin::FlatJson::Index payload)
    {
        const auto& document = flat.document;
        const auto list = document.memberOf (payload, k (configurationsKey));
        if (list != Tavorin::FlatJson::noNode && document.view (list).kind() == Tavorin::JsonKind::array)
            for (int i = 0; i < document.view (list).size(); ++i)
            {
                const auto element = document.view (list).elementAt (i);
                presetsOf.push_back (PresetConfiguration::presetsFromFlat (document, element));
                aroundPresets.push_back (document.toVar (element, k (presetsKey)));
            }
        flatPayload = document.toVar (payload, k (configurationsKey));
    });
    if (revisionOut != nullptr)
        *revisionOut = reading.revisionId;

    if (! reading.readable())
    {
        Tavorin::Log::write ("SynthPackFile: refusing to load " + file.getFullPathName());
        return false;
    }

    // A pack parsed into a flat document gives its presets straight from the
    // nodes; the synth and its parameter list, a few values, go through a var.
    const auto& payload = flat.holdsPayload() ? flatPayload : reading.payload;

    const auto s = Json::get (payload, synthKey);
    synth.id = Json::text (s, idKey);
    synth.name = Json::text (s, nameKey);
    synth.manufacturer = Json::text (s, manufacturerKey);
    synth.nrBase = nrBaseFrom (s);
    synth.useGlobalNumbering = Json::boolean (s, useGlobalNumberingKey, false);
    synth.activeConfigurationId = Json::text (s, activeConfigurationIdKey);

    const auto fetch = Json::get (s, fetchKey);
    synth.fetch = Json::isObjectLike (fetch) ? fetchFromVar (fetch) : FetchSettings();

    // The file's name is the synth's identity: the library index and every later
    // save find the pack by it, so a different or missing stored id must not
    // send saves to another synth's file (or nowhere).
    if (synth.id != synthId)
    {
        Tavorin::Log::write ("SynthPackFile: " + file.getFullPathName() + " stores synth id " + synth.id.quoted()
                                  + "; using the file's id " + synthId.quoted());
        synth.id = synthId;
    }

    synth.configurations.clear();
    if (flat.holdsPayload())
        for (size_t i = 0; i < aroundPresets.size(); ++i)
            synth.configurations.push_back (PresetConfiguration::fromVar (aroundPresets[i], std::move (presetsOf[i])));
    else
        for (auto& element : Json::elements (Json::get (payload, configurationsKey)))
            synth.configurations.push_back (PresetConfiguration::fromVar (element));

    config = {};
    const auto parameters = Json::get (payload, parametersKey);
    if (Json::isObjectLike (parameters))
        synthConfigFromVar (parameters, config);

    return true;
}

juce::var SynthPackFile::payloadFor (const Synthesizer& synth, const Parameters::SynthConfig* config)
{
    ObjectBuilder s;
    s.set (idKey, synth.id)
        .set (nameKey, synth.name)
        .set (manufacturerKey, synth.manufacturer)
        .set (nrBaseKey, synth.nrBase)
        .set (useGlobalNumberingKey, synth.useGlobalNumbering)
        .set (activeConfigurationIdKey, synth.activeConfigurationId);
    if (synth.fetch.hasAnyText())
        s.set (fetchKey, fetchToVar (synth.fetch));

    juce::var configurations;
    for (auto& configuration : synth.configurations)
        configurations.append (configuration.toVar());

    ObjectBuilder payload;
    payload.set (synthKey, s.value).set (configurationsKey, configurations);
    if (config != nullptr)
        payload.set (parametersKey, synthConfigToVar (*config));
    return payload.value;
}

Tavorin::FlatJson::Index SynthPackFile::addPayload (Tavorin::FlatJson& d, const Synthesizer& synth,
                                                    const Parameters::SynthConfig* config)
{
    // About a dozen values per preset.
    size_t presets = 0;
    for (auto& configuration : synth.configurations)
        presets += configuration.presets.size();
    d.reserve (64 + 14 * presets + (config != nullptr ? 24 * config->params.size() : 0));

    const auto payload = d.beginObject();
    d.beginObject (k (synthKey));
    d.addText (k (idKey), synth.id);
    d.addText (k (nameKey), synth.name);
    d.addText (k (manufacturerKey), synth.manufacturer);
    d.addInt (k (nrBaseKey), synth.nrBase);
    d.addBool (k (useGlobalNumberingKey), synth.useGlobalNumbering);
    d.addText (k (activeConfigurationIdKey), synth.activeConfigurationId);
    if (synth.fetch.hasAnyText())
    {
        const auto& fetch = synth.fetch;
        d.beginObject (k (fetchKey));
        d.addText (k (profileIdKey), fetch.profileId);
        d.addText (k (inputPortKey), fetch.inputPort);
        d.addText (k (outputPortKey), fetch.outputPort);
        d.addInt (k (deviceIdKey), fetch.deviceId);
        d.addBool (k (keepPatchDataKey), fetch.keepPatchData);
        d.addText (k (lastFetchedKey), fetch.lastFetched);
        if (fetch.bankNumbers.isNotEmpty())
            d.addText (k (bankNumbersKey), fetch.bankNumbers);
        d.end();
    }
    d.end();

    // Null while there is none, as a var list that was never appended to.
    if (synth.configurations.empty())
        d.addNull (k (configurationsKey));
    else
    {
        d.beginArray (k (configurationsKey));
        for (auto& configuration : synth.configurations)
            configuration.addTo (d);
        d.end();
    }

    if (config != nullptr)
        addSynthConfig (d, k (parametersKey), *config);
    d.end();
    return payload;
}

bool SynthPackFile::save (const Synthesizer& synth, const Parameters::SynthConfig* config, bool force, int revisionId,
                          Tavorin::SaveJournal* journal) const
{
    if (synth.id.isEmpty())
        return false;

    const auto file = fileFor (synth.id);
    if (file.getFullPathName().isEmpty())
        return false;

    if (! force && isEmptyInMemory (synth) && diskHoldsData (file))
    {
        Tavorin::Log::write ("SynthPackFile::save: refusing to overwrite " + file.getFullPathName()
                                  + " - in-memory synth is empty but disk has data. Pass force=true to override.");
        return false;
    }

    auto synthsFolder = file.getParentDirectory();
    if (! synthsFolder.isDirectory())
        synthsFolder.createDirectory();

    int presets = 0;
    for (auto& configuration : synth.configurations)
        presets += (int) configuration.presets.size();
    juce::NamedValueSet header;
    header.set (configCountKey, (int) synth.configurations.size());
    header.set (presetCountKey, presets);

    // Written from the synth itself: building the payload as vars cost more
    // than the rest of the write.
    Tavorin::FlatJson document;
    const auto payload = addPayload (document, synth, config);
    return Tavorin::Integrity::atomicWriteWrapped (file, document, payload, revisionId, journal, header);
}
