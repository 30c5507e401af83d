// Named objects shared with real child processes (the kn_child helper).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <win/layer.h>
#include <win/windows.h>
#include <winlayer/state_root_test.h>

#include "child_process.h"

namespace {

using kernel_tests::kPatience;

// Fixture for tests that share named objects with the kn_child helper: Child starts the helper
// with one command line of arguments, and Finish waits up to kPatience for it, closes the handle
// and returns the exit code (0xFFFF if the start failed).
class CrossProcessTest : public winlayer::testing::StateRootTest {
 protected:
  HANDLE Child(const std::u16string& arguments) { return kernel_tests::StartChild("kn_child", arguments); }

  static DWORD Finish(HANDLE process) { return kernel_tests::FinishChild(process); }
};

// The event is created as Global, the child is given the Local name and the waiter the bare name,
// so all three prefixes must reach the one object.
TEST_F(CrossProcessTest, EventSetInOneProcessWakesAWaitInAnother) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, u"Global\\kn-wake");
  ASSERT_NE(e, nullptr);
  HANDLE child = Child(u"set-event Local\\kn-wake");
  EXPECT_EQ(WaitForSingleObject(e, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(Finish(child), 0u);

  // And the other way round: the child waits, this process sets.
  HANDLE waiter = Child(u"wait-event kn-wake 20000");
  SetEvent(e);
  EXPECT_EQ(Finish(waiter), 0u);
  CloseHandle(e);
}

// The event resets by hand and is never set; the child's 50 ms wait times out, and the test
// expects its exit code to be 1.
TEST_F(CrossProcessTest, WaitsTimeOutInBothProcesses) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"kn-never");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Finish(Child(u"wait-event kn-never 50")), 1u);
  EXPECT_EQ(WaitForSingleObject(e, 50), WAIT_TIMEOUT);
  CloseHandle(e);
}

// The ready event is the handshake: once it is signalled the child should hold the mutex, so the
// zero-timeout wait here must time out.
TEST_F(CrossProcessTest, KilledOwnerLeavesAbandonedMutex) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Local\\kn-owned");
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"kn-owned-ready");
  ASSERT_NE(m, nullptr);
  HANDLE child = Child(u"hold-mutex Local\\kn-owned kn-owned-ready");
  ASSERT_EQ(WaitForSingleObject(ready, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);  // the child owns it

  ASSERT_TRUE(TerminateProcess(child, 9));
  EXPECT_EQ(Finish(child), 9u);
  // WAIT_ABANDONED still hands ownership to this thread, which is why the release that follows is
  // needed before the mutex counts as free again.
  EXPECT_EQ(WaitForSingleObject(m, kPatience), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // in order again
  // Released again so the next child can take ownership.
  EXPECT_TRUE(ReleaseMutex(m));

  // A child that ends normally without releasing abandons it too.
  EXPECT_EQ(Finish(Child(u"own-mutex-and-exit kn-owned")), 0u);
  EXPECT_EQ(WaitForSingleObject(m, kPatience), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(ready);
  CloseHandle(m);
}

// A new mapping of 0x10000 bytes under the Local name; ERROR_SUCCESS rather than
// ERROR_ALREADY_EXISTS shows it did not exist yet.
TEST_F(CrossProcessTest, MappingSharesWritesBothWays) {
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x10000, u"Local\\kn-map");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], 0);  // a new mapping is zero-filled
  std::strcpy(view, "parent-wrote");
  EXPECT_EQ(Finish(Child(u"check-map kn-map parent-wrote")), 0u);
  // The child writes "child:" and the string it was given at offset 4096 of the same memory.
  EXPECT_STREQ(view + 4096, "child:parent-wrote");

  // A second create opens the same mapping, with the creator's size.
  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x20000, u"kn-map");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The opened mapping keeps the creator's 0x10000 bytes, not the 0x20000 asked for, so a view one
  // byte longer is refused.
  EXPECT_EQ(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0x10001), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  auto* second = static_cast<const char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 16));
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "parent-wrote");
  EXPECT_TRUE(UnmapViewOfFile(second));
  CloseHandle(again);

  EXPECT_TRUE(UnmapViewOfFile(view));
  SetLastError(0);
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  CloseHandle(map);
  // Once the only view is unmapped and the only handle closed, the name no longer resolves.
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"kn-map"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(CrossProcessTest, NamedMappingLivesWhileAViewIsMapped) {
  HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x10000, u"Local\\kn-held");
  ASSERT_NE(map, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "kept");
  // The last handle goes first: the view keeps the named mapping, so another process still
  // opens it and sees the same memory.
  ASSERT_TRUE(CloseHandle(map));
  // The helper can still open kn-held by name here, though no handle is left open.
  EXPECT_EQ(Finish(Child(u"check-map kn-held kept")), 0u);
  EXPECT_STREQ(view + 4096, "child:kept");
  HANDLE again = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"kn-held");
  ASSERT_NE(again, nullptr);
  CloseHandle(again);
  // With the last view gone the name goes too.
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"kn-held"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A pagefile-backed mapping with size zero has nothing to take its size from and fails.
TEST_F(CrossProcessTest, MappingArgumentErrors) {
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"kn-empty"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE ro = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0x20000, nullptr);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // An offset of 0x100 is refused on alignment alone; the offset of 0x10000 on the next lines is
  // accepted and maps the rest of the 0x20000 bytes.
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_READ, 0, 0x100, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  void* tail = MapViewOfFile(ro, FILE_MAP_READ, 0, 0x10000, 0);
  EXPECT_NE(tail, nullptr);
  EXPECT_TRUE(UnmapViewOfFile(tail));
  EXPECT_EQ(WaitForSingleObject(ro, 0), WAIT_FAILED);  // a mapping cannot be waited on
  CloseHandle(ro);
}

TEST_F(CrossProcessTest, ObjectGoesWithLastHandleEvenWhenAHolderDied) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"kn-leaky");
  ASSERT_NE(e, nullptr);
  // The child keeps its handle open when it ends: its reference must not outlive it.
  EXPECT_EQ(Finish(Child(u"open-event-and-exit kn-leaky")), 0u);
  // The child is gone, so closing this handle leaves no reference, and the name must vanish.
  CloseHandle(e);
  SetLastError(0);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"kn-leaky"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(CrossProcessTest, WaitForAnyMixesProcessesAndEvents) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, u"kn-mixed");
  HANDLE child = Child(u"wait-event kn-mixed 20000");
  HANDLE both[] = {e, child};
  // Neither object is signalled yet, so waiting for any one of them runs out after 20 ms.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 20), WAIT_TIMEOUT);
  SetEvent(e);
  // Waiting for all of them returns only after the set event wakes the child and the child ends.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kPatience), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(child);
  CloseHandle(e);
}

}  // namespace
