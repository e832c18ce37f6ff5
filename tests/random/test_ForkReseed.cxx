#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom.h"
#include "tesrak/Eloss.h"
#include "tesrak/random/AutoReseed.h"

namespace {

using Tesrak::Eloss;

constexpr int kChildren = 4;
constexpr int kDraws = 8;
using Draws = std::array<double, kDraws>;

// Forks kChildren children; each draws kDraws energy losses of a 1 GeV muon
// in 3 mm steps (Landau-Vavilov regime: every draw consumes gRandom) and
// sends them through a pipe. Returns what each child sent.
std::vector<Draws> DrawsOfForkedChildren()
{
   Eloss muon(3, Eloss::NoReseed{});
   std::vector<Draws> result;
   for (int c = 0; c < kChildren; ++c) {
      int fd[2];
      if (pipe(fd) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
      const pid_t pid = fork();
      if (pid == 0) {
         close(fd[0]);
         Draws d;
         for (auto& x : d) x = muon.get_dEdx(1000.0, 3.0);
         const bool sent = write(fd[1], d.data(), sizeof d) == static_cast<ssize_t>(sizeof d);
         _exit(sent ? 0 : 1); // no gtest teardown in the child
      }
      close(fd[1]);
      Draws d{};
      const bool read_all = pid > 0 && read(fd[0], d.data(), sizeof d) == static_cast<ssize_t>(sizeof d);
      close(fd[0]);
      int status = 0;
      if (pid > 0) waitpid(pid, &status, 0);
      EXPECT_TRUE(read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << c;
      result.push_back(d);
   }
   return result;
}

class ForkReseed : public ::testing::Test {
protected:
   void SetUp() override { saved = Eloss::get_auto_reseed(); }
   void TearDown() override { Eloss::set_auto_reseed(saved); }
   bool saved = true;
};

TEST_F(ForkReseed, ChildrenDrawDifferentNumbersWithAutomaticReseeding)
{
   Eloss::set_auto_reseed(true);
   gRandom->SetSeed(12345);
   const auto d = DrawsOfForkedChildren();
   // Distinct sequences of 8 continuous draws from independent seeds: a
   // repeat would need equal 32-bit seeds (probability ~ 6 / 2^32).
   EXPECT_EQ(std::set<Draws>(d.begin(), d.end()).size(), d.size());
}

TEST_F(ForkReseed, ChildrenKeepTheParentsSequenceWhenReseedingIsOff)
{
   // Reproducible mode: a child continues exactly where the parent stands.
   Eloss::set_auto_reseed(false);
   gRandom->SetSeed(12345);
   const auto d = DrawsOfForkedChildren();
   Eloss muon(3, Eloss::NoReseed{});
   Draws parent;
   for (auto& x : parent) x = muon.get_dEdx(1000.0, 3.0);
   for (const auto& child : d) EXPECT_EQ(child, parent);
}

Draws uniforms_after(void (*prepare)())
{
   gRandom->SetSeed(12345);
   prepare();
   Draws d;
   for (auto& x : d) x = gRandom->Rndm();
   return d;
}

TEST_F(ForkReseed, TheRuleReseedsOnlyWhenAutomaticReseedingIsOn)
{
   const Draws seeded = uniforms_after([] {});
   Eloss::set_auto_reseed(false);
   EXPECT_EQ(uniforms_after([] { EXPECT_FALSE(Tesrak::auto_reseed_shared_generator()); }), seeded);
   Eloss::set_auto_reseed(true);
   // A fresh automatic seed: 8 equal uniforms would need it to equal 12345.
   EXPECT_NE(uniforms_after([] { EXPECT_TRUE(Tesrak::auto_reseed_shared_generator()); }), seeded);
}

} // namespace
