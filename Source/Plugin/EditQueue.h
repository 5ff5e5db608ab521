// The edits on their way to the message thread, in the order they arrived.
// Any thread pushes into a preallocated lock-free queue; inside a block (the
// audio thread's MIDI loop) the edits go instead into a fifo of plain values
// that only the block's thread writes, handed over once when the block ends:
// one shared step per block instead of one per controller.
#pragma once

#include "HandOffQueue.h"
#include "ParameterMidiBridge.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

class EditQueue
{
public:
    struct Entry
    {
        Parameters::ParameterMidiBridge::HandedEdit edit;
        std::uint32_t keyGeneration = 0;
        bool recordOnly = false;
    };

    // The queue and the block fifo hold this many edits each; all allocated here.
    explicit EditQueue (int capacity);

    EditQueue (const EditQueue&) = delete;
    EditQueue& operator= (const EditQueue&) = delete;

    // Any thread. A full queue or block fifo drops the edit (counted). Never
    // allocates or waits.
    void push (const Entry& entry) noexcept;

    // Inside this thread's block scope, an edit of a listed definition joins
    // the block's edits as push would put it, without building an entry.
    // False, and nothing stored, outside one: push it instead.
    bool pushInBlock (std::uint64_t treeGeneration, std::uint32_t keyGeneration, int definition, int value,
                      bool fromSynth) noexcept
    {
        if (blockQueueOfThisThread != this)
            return false;

        append ({ treeGeneration, keyGeneration, definition, value, fromSynth, false });
        return true;
    }

    // While one lives, the edits its thread pushes without a text (the id of
    // a definition that is not in the list) wait in the block fifo; an edit
    // with a text first hands the block's edits over, so the order holds. One
    // thread at a time: a scope opened while another is open, or on the
    // message thread (whose edits are taken at once), does nothing. When the
    // queue is full at the block's end, its edits go over with the next block's.
    class BlockScope
    {
    public:
        explicit BlockScope (EditQueue& queue) noexcept;
        ~BlockScope();

        BlockScope (const BlockScope&) = delete;
        BlockScope& operator= (const BlockScope&) = delete;

    private:
        EditQueue* owner = nullptr;   // null: inactive
    };

    // The thread of the block scope, before its block: asks for the places
    // of the next edits to be brought into its cache (a hint; changes nothing).
    void prefetchNextWrites (int edits, int pushes) const noexcept;

    // The one consumer. False when nothing is handed over.
    bool pop (Entry& entry);

    // The edits dropped since the last call.
    int takeDropped() noexcept { return dropped.exchange (0); }

private:
    struct Queued
    {
        Entry entry;
        int blockEdits = 0;   // more than 0: that many edits of the block fifo come here instead
    };

    struct BlockEdit
    {
        std::uint64_t treeGeneration = 0;
        std::uint32_t keyGeneration = 0;
        int definition = -1;
        int value = 0;
        bool fromSynth = false;
        bool recordOnly = false;
    };

    // Into the reserved space while it lasts (one block's controllers, as a rule).
    void append (const BlockEdit& edit) noexcept
    {
        if (written < reservedSize1)
            blockEdits[(std::size_t) (reservedStart1 + written++)] = edit;
        else
            appendBeyondFirstPart (edit);
    }

    void appendBeyondFirstPart (const BlockEdit& edit) noexcept;
    void handOverBlock() noexcept;

    // The queue whose block scope the current thread holds.
    static inline thread_local const EditQueue* blockQueueOfThisThread = nullptr;

    Tavorin::HandOffQueue<Queued> queue;
    std::vector<BlockEdit> blockEdits;
    juce::AbstractFifo blockFifo;
    std::atomic<int> dropped { 0 };

    // The block's thread only (passed on by blockOwned).
    std::atomic<bool> blockOwned { false };
    int reservedStart1 = 0, reservedSize1 = 0, reservedStart2 = 0, reservedSize2 = 0;
    int written = 0;            // into the reserved space, not yet finished
    int notAnnounced = 0;       // finished in the fifo, not yet named by a queued entry

    // The consumer only.
    int blockEditsToRead = 0;
};
