// Reading a 64 KiB SysEx bank dump through the link, with and without the
// traffic log, against copying the same bytes once.
#include "Fetch/FileTransport.h"
#include "Fetch/LoggingTransport.h"
#include "Fetch/SysExLink.h"
#include "Fetch/TrafficLog.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    constexpr size_t bankDumpBytes = 64 * 1024;

    std::vector<uint8_t> bankDump (size_t size)
    {
        std::vector<uint8_t> dump (size);
        for (size_t i = 0; i < size; ++i)
            dump[i] = (uint8_t) ((i * 131) & 0x7f);
        dump.front() = 0xf0;
        dump.back() = 0xf7;
        return dump;
    }

    // The dump as the synth sends it: one message, or `count` equal parts.
    std::vector<std::vector<uint8_t>> dumpMessages (int64_t count)
    {
        std::vector<std::vector<uint8_t>> messages;
        for (int64_t i = 0; i < count; ++i)
            messages.push_back (bankDump (bankDumpBytes / (size_t) count));
        return messages;
    }

    void setBytes (benchmark::State& state)
    {
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bankDumpBytes);
    }

    // The floor: one copy of every message.
    void BM_CopyBankDump (benchmark::State& state)
    {
        const auto messages = dumpMessages (state.range (0));
        for (auto _ : state)
            for (const auto& m : messages)
            {
                auto copy = m;
                benchmark::DoNotOptimize (copy.data());
                benchmark::ClobberMemory();
            }
        setBytes (state);
    }

    // The floor for anything that keeps what it read (the log keeps about
    // three bytes of text per byte): copies into fresh memory, kept for a
    // while like the lines of a log.
    void BM_KeepCopiesOfBankDump (benchmark::State& state)
    {
        constexpr size_t keptDumps = 300;
        const auto messages = dumpMessages (state.range (0));
        std::vector<std::vector<uint8_t>> kept;
        kept.reserve (keptDumps * messages.size());
        for (auto _ : state)
        {
            if (kept.size() >= keptDumps * messages.size())
            {
                state.PauseTiming();
                kept.clear();
                state.ResumeTiming();
            }
            for (const auto& m : messages)
                kept.push_back (m);
            benchmark::DoNotOptimize (kept.back().data());
        }
        setBytes (state);
    }

    // Delivered to the link's inbox as the input thread would, then gathered.
    void BM_BankDumpThroughLink (benchmark::State& state)
    {
        const auto messages = dumpMessages (state.range (0));
        Fetch::FileTransport transport;
        Fetch::SysExLink link (transport);
        for (auto _ : state)
        {
            for (const auto& m : messages)
                transport.onSysEx (m);
            auto reply = link.gather ({}, (int32_t) messages.size(), 1000, 1000, 0);
            benchmark::DoNotOptimize (reply.messages.data());
        }
        setBytes (state);
    }

    // The same through the logging transport. Past the first 16 replies of a
    // read each received message is logged with up to 512 bytes of hex; the
    // log is renewed before it fills up.
    void BM_BankDumpThroughLoggingTransport (benchmark::State& state)
    {
        const auto messages = dumpMessages (state.range (0));
        Fetch::FileTransport transport;
        auto log = std::make_unique<Fetch::TrafficLog>();
        auto logging = std::make_unique<Fetch::LoggingTransport> (transport, *log);
        auto link = std::make_unique<Fetch::SysExLink> (*logging);

        auto renew = [&] {
            link.reset();
            logging.reset();
            log = std::make_unique<Fetch::TrafficLog>();
            for (int i = 0; i < Fetch::TrafficLog::firstReceivedShownInFull; ++i)
                log->add ('<', { 0xf0, 0xf7 });
            logging = std::make_unique<Fetch::LoggingTransport> (transport, *log);
            link = std::make_unique<Fetch::SysExLink> (*logging);
        };
        renew();

        int64_t linesLogged = 0;
        for (auto _ : state)
        {
            if (linesLogged + (int64_t) messages.size() >= Fetch::TrafficLog::maxLines - 100)
            {
                state.PauseTiming();
                renew();
                linesLogged = 0;
                state.ResumeTiming();
            }
            for (const auto& m : messages)
                transport.onSysEx (m);
            linesLogged += (int64_t) messages.size();
            auto reply = link->gather ({}, (int32_t) messages.size(), 1000, 1000, 0);
            benchmark::DoNotOptimize (reply.messages.data());
        }
        setBytes (state);
    }

    // The first replies of a read, logged in full: 196 KiB of hex per 64 KiB.
    void BM_BankDumpLoggedInFull (benchmark::State& state)
    {
        const auto messages = dumpMessages (state.range (0));
        for (auto _ : state)
        {
            state.PauseTiming();
            auto log = std::make_unique<Fetch::TrafficLog>();
            state.ResumeTiming();
            for (const auto& m : messages)
                log->add ('<', m);
            benchmark::DoNotOptimize (log.get());
            state.PauseTiming();
            log.reset();
            state.ResumeTiming();
        }
        setBytes (state);
    }

    void BM_ToHex (benchmark::State& state)
    {
        const auto dump = bankDump (bankDumpBytes);
        for (auto _ : state)
        {
            auto hex = Fetch::toHex (dump, (int32_t) state.range (0));
            benchmark::DoNotOptimize (hex.getCharPointer().getAddress());
        }
    }
}

// One 64 KiB message, and the same bytes as 128 messages of 512 bytes.
BENCHMARK (BM_CopyBankDump)->Arg (1)->Arg (128);
BENCHMARK (BM_KeepCopiesOfBankDump)->Arg (1)->Arg (128);
BENCHMARK (BM_BankDumpThroughLink)->Arg (1)->Arg (128);
BENCHMARK (BM_BankDumpThroughLoggingTransport)->Arg (1)->Arg (128);
BENCHMARK (BM_BankDumpLoggedInFull)->Arg (1)->Arg (16);
BENCHMARK (BM_ToHex)->Arg (512)->Arg (65536);
