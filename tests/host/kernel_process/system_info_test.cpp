/*
 * Checks what the system information calls report: memory sizes, the linked list of subsystem
 * records, the public record and a port number set in a machine description. The subsystem list
 * belongs to the whole process, so its case finds the current tail first and checks relative to
 * that.
 */
#include <gtest/gtest.h>

#include "../hw/machine_file.h"
#include "host/kernel/system_info.h"

namespace {

TEST(SystemInfo, ReportsTheBoardsMemory) {
  EtsKernelInfo kernel{};
  EtsSystemInfo system{};
  ASSERT_TRUE(EtsGetSystemInfo(&kernel, &system));
  // Conventional memory begins at address 0, so null is a real base here and not a missing one.
  EXPECT_EQ(kernel.ConventionalMemoryBase, nullptr);
  EXPECT_EQ(kernel.ConventionalMemoryKB, 640u);
  EXPECT_EQ(kernel.ExtendedMemoryBase, reinterpret_cast<void *>(0x100000));
  EXPECT_EQ(kernel.ExtendedMemoryKB, 63u * 1024);
  EXPECT_EQ(system.ProcessorType, 586u);
  // Either pointer may be null, but not both.
  EXPECT_TRUE(EtsGetSystemInfo(nullptr, &system));
  EXPECT_FALSE(EtsGetSystemInfo(nullptr, nullptr));
}

TEST(SystemInfo, SubsystemListKeepsRecordsInOrderOfPublication) {
  // The list keeps its records for the life of the process, so these are
  // never freed, and records of earlier cases may come before them.
  EtsKernelInfo before{};
  ASSERT_TRUE(EtsGetSystemInfo(&before, nullptr));
  EtsSubsysRecord *tail = before.SubsysList;
  while (tail && tail->Next)
    tail = tail->Next;
  // The records outlive this test and point at these values, so they must be static.
  static int a = 1, b = 2;
  auto *first = new EtsSubsysRecord{0x554F4D64, nullptr, 24, 4, &a, 0};
  auto *second = new EtsSubsysRecord{0x12345678, nullptr, 24, 4, &b, 0};
  ASSERT_TRUE(EtsAddSubsysData(first));
  ASSERT_TRUE(EtsAddSubsysData(second));
  // Appending first again behind second would close the list into a ring and a walk along it would
  // never end.
  EXPECT_FALSE(EtsAddSubsysData(first)) << "listed already";
  EXPECT_FALSE(EtsAddSubsysData(nullptr));

  EtsKernelInfo kernel{};
  ASSERT_TRUE(EtsGetSystemInfo(&kernel, nullptr));
  if (tail) {
    EXPECT_EQ(kernel.SubsysList, before.SubsysList);
    ASSERT_EQ(tail->Next, first);
  } else {
    ASSERT_EQ(kernel.SubsysList, first);
  }
  ASSERT_EQ(first->Next, second);
  EXPECT_EQ(second->Next, nullptr);
  EXPECT_EQ(*static_cast<int *>(first->Next->Data), 2);
}

TEST(SystemInfo, PublicRecordOffersItsServiceEntries) {
  EtsKernelPublicInfo *info = EtsGetKernelPublicInfoPointer();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, EtsGetKernelPublicInfoPointer());
  // The offsets count bytes and the division turns them into indexes: offset 8 would be Entry[2].
  for (unsigned offset : host::kPublicServiceOffsets)
    EXPECT_NE(info->Entry[offset / 4], 0u) << std::hex << offset;
}

TEST(SystemInfo, HostCommunicationPortComesFromTheDescription) {
  MachineFile machine("[Kernel]\nHostCommPort=2\n");
  EXPECT_EQ(EtsGetVsbVarsPointer()->HostCommPort, 2u);
}

} // namespace
