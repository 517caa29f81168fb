#include <gtest/gtest.h>

#include "view/tests/view_fixture.h"

namespace sparvik {
namespace {
using namespace test;

TEST(TrackView, Defaults) {
    ViewFixture f;
    EXPECT_EQ(f.view.m_pDevice, &f.system.m_virtualDevice);
}

}  // namespace
}  // namespace sparvik
