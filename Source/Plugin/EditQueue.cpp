#include "EditQueue.h"

#include "MessageThread.h"

EditQueue::EditQueue (int capacity)
    : queue ((std::size_t) capacity),
      blockEdits ((std::size_t) capacity + 1),
      blockFifo (capacity + 1)   // the fifo keeps one place empty
{
}

void EditQueue::push (const Entry& entry) noexcept
{
    if (blockQueueOfThisThread == this)
    {
        if (entry.edit.paramId.isEmpty())
        {
            append ({ entry.edit.treeGeneration, entry.keyGeneration, entry.edit.definition, entry.edit.value,
                      entry.edit.fromSynth, entry.recordOnly });
            return;
        }

        handOverBlock();
    }

    if (! queue.push ({ entry, 0 }))
        dropped.fetch_add (1);
}

void EditQueue::prefetchNextWrites (int edits, int pushes) const noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    blockFifo.prepareToWrite (edits, start1, size1, start2, size2);
    Tavorin::HotLines::prefetchRange (blockEdits.data() + start1, (std::size_t) size1 * sizeof (BlockEdit));
    Tavorin::HotLines::prefetchRange (blockEdits.data() + start2, (std::size_t) size2 * sizeof (BlockEdit));
    Tavorin::HotLines::prefetchRange (this, sizeof (*this));
    queue.prefetchNextPushes ((std::size_t) pushes);
}

void EditQueue::appendBeyondFirstPart (const BlockEdit& edit) noexcept
{
    if (written == reservedSize1 + reservedSize2)
    {
        // The reserved space is used up: hand it over and reserve what the consumer freed since.
        handOverBlock();
        blockFifo.prepareToWrite (blockFifo.getFreeSpace(), reservedStart1, reservedSize1, reservedStart2, reservedSize2);

        if (reservedSize1 + reservedSize2 == 0)
        {
            dropped.fetch_add (1);
            return;
        }
    }

    const auto index = written < reservedSize1 ? reservedStart1 + written : reservedStart2 + (written - reservedSize1);
    blockEdits[(std::size_t) index] = edit;
    ++written;
}

void EditQueue::handOverBlock() noexcept
{
    if (written > 0)
    {
        blockFifo.finishedWrite (written);
        notAnnounced += written;
        written = 0;
        reservedSize1 = reservedSize2 = 0;
    }

    if (notAnnounced > 0 && queue.push ({ {}, notAnnounced }))
        notAnnounced = 0;
}

bool EditQueue::pop (Entry& entry)
{
    for (;;)
    {
        if (blockEditsToRead > 0)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            blockFifo.prepareToRead (1, start1, size1, start2, size2);

            if (size1 + size2 > 0)
            {
                const auto& edit = blockEdits[(std::size_t) (size1 > 0 ? start1 : start2)];
                entry.edit = { edit.treeGeneration, edit.definition, edit.value, edit.fromSynth, {} };
                entry.keyGeneration = edit.keyGeneration;
                entry.recordOnly = edit.recordOnly;
                blockFifo.finishedRead (1);
                --blockEditsToRead;
                return true;
            }

            // Announced edits are always finished first; nothing is left to read.
            jassertfalse;
            blockEditsToRead = 0;
        }

        Queued queued;

        if (! queue.pop (queued))
            return false;

        if (queued.blockEdits > 0)
        {
            blockEditsToRead = queued.blockEdits;
            continue;
        }

        entry = std::move (queued.entry);
        return true;
    }
}

EditQueue::BlockScope::BlockScope (EditQueue& queue) noexcept
{
    if (blockQueueOfThisThread != nullptr || MessageThread::isCurrent()
        || queue.blockOwned.exchange (true, std::memory_order_acquire))
        return;

    owner = &queue;
    blockQueueOfThisThread = owner;
}

EditQueue::BlockScope::~BlockScope()
{
    if (owner == nullptr)
        return;

    owner->handOverBlock();
    blockQueueOfThisThread = nullptr;
    owner->blockOwned.store (false, std::memory_order_release);
}
