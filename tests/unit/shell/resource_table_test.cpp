#include <gtest/gtest.h>

#include <set>

#include "shell/resource_table.hpp"

namespace weft::shell {
namespace {

struct Counted final : Resource {
  explicit Counted(int& live) : live(live) { ++live; }
  ~Counted() override { --live; }
  int& live;
};

TEST(ResourceTable, IdsAreDistinctAndCloseDropsOnlyTheTablesHold) {
  int live = 0;
  ResourceTable table;
  std::set<uint32_t> ids;
  for (int i = 0; i < 200; ++i) ids.insert(table.add(std::make_shared<Counted>(live)));
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(live, 200);

  const uint32_t first = *ids.begin();
  auto held = table.get_as<Counted>(first);
  ASSERT_TRUE(held);
  EXPECT_TRUE(table.close(first));
  EXPECT_FALSE(table.close(first)) << "a closed id is gone";
  EXPECT_EQ(live, 200) << "the resource lives while someone else holds it";
  held.reset();
  EXPECT_EQ(live, 199);
  EXPECT_TRUE(table.get(*std::next(ids.begin()))) << "closing one leaves the others usable";

  table.clear();
  EXPECT_EQ(live, 0);
  EXPECT_TRUE(table.entries().empty());
}

}  // namespace
}  // namespace weft::shell
