#include "Store/HousekeepingClaim.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using Tavorin::HousekeepingClaim;
using Tavorin::Testing::TempFolder;

TEST (HousekeepingClaim, TheFirstToAskHoldsTheFolderUntilItGoes)
{
    TempFolder a, b;
    auto first = std::make_unique<HousekeepingClaim> (a.get());
    HousekeepingClaim second (a.get()), elsewhere (b.get());

    EXPECT_TRUE (first->holds());
    EXPECT_FALSE (second.holds());
    EXPECT_TRUE (first->holds()) << "asking again keeps it";
    EXPECT_TRUE (elsewhere.holds()) << "another folder has its own";

    first.reset();
    EXPECT_TRUE (second.holds());
}

TEST (HousekeepingClaim, AClaimThatNeverAskedLeavesTheHolderAlone)
{
    TempFolder folder;
    HousekeepingClaim holder (folder.get());
    ASSERT_TRUE (holder.holds());
    {
        HousekeepingClaim passing (folder.get());
    }
    HousekeepingClaim later (folder.get());
    EXPECT_FALSE (later.holds());
    EXPECT_TRUE (holder.holds());
}

TEST (HousekeepingClaimThreads, OfManyAskingAtOnceExactlyOneHolds)
{
    TempFolder folder;
    std::vector<std::unique_ptr<HousekeepingClaim>> claims;
    for (int i = 0; i < 8; ++i)
        claims.push_back (std::make_unique<HousekeepingClaim> (folder.get()));

    std::atomic<int> holders { 0 };
    std::vector<std::thread> threads;
    for (auto& claim : claims)
        threads.emplace_back ([&holders, c = claim.get()] { holders += c->holds() ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (holders.load(), 1);
}
