// The simulator's M1 card behaves like the real card: sectors guarded by their keys, value
// blocks checked for their format, value operations through the transfer buffer.
#include <gtest/gtest.h>

#include "sim/m1_card_model.h"

namespace mireq::sim {
namespace {

const M1Card::Key kTransport = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const M1Card::Key kOther = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

TEST(SimM1Card, BlocksNeedTheirSectorAuthenticated) {
  M1Card card;
  card.Activate();
  EXPECT_FALSE(card.Read(4));
  ASSERT_TRUE(card.Authenticate(M1Card::KeyType::kA, 1, kTransport));
  EXPECT_TRUE(card.Read(4));
  EXPECT_TRUE(card.Read(7));
  EXPECT_FALSE(card.Read(8));  // sector 2
  EXPECT_FALSE(card.Authenticate(M1Card::KeyType::kB, 1, kOther));
  EXPECT_FALSE(card.Read(4));  // a failed authentication forgets the sector
  card.SetKeys(2, kOther, kTransport);
  EXPECT_TRUE(card.Authenticate(M1Card::KeyType::kA, 2, kOther));
  const auto trailer = card.Read(11);
  ASSERT_TRUE(trailer);
  EXPECT_EQ((*trailer)[0], 0x00);  // key A reads as zeros
  EXPECT_EQ((*trailer)[10], 0xFF);
  card.Activate();
  EXPECT_FALSE(card.Read(8));
}

TEST(SimM1Card, BlockZeroHoldsTheUidAndCannotBeWritten) {
  M1Card card({0xDE, 0xAD, 0xBE, 0xEF});
  ASSERT_TRUE(card.Authenticate(M1Card::KeyType::kA, 0, kTransport));
  const auto b0 = card.Read(0);
  ASSERT_TRUE(b0);
  EXPECT_EQ((*b0)[0], 0xDE);
  EXPECT_EQ((*b0)[4], 0xDE ^ 0xAD ^ 0xBE ^ 0xEF);
  EXPECT_FALSE(card.Write(0, M1Card::Block{}));
  EXPECT_TRUE(card.Write(1, M1Card::Block{1, 2, 3}));
}

TEST(SimM1Card, ValueOperationsGoThroughTheTransferBuffer) {
  M1Card card;
  ASSERT_TRUE(card.Authenticate(M1Card::KeyType::kA, 2, kTransport));
  EXPECT_FALSE(card.ReadValue(8));  // zeros are not a value block
  EXPECT_FALSE(card.Increase(8, 1));
  ASSERT_TRUE(card.InitValue(8, 100));
  EXPECT_EQ(card.ReadValue(8), 100);
  EXPECT_FALSE(card.Transfer(9));  // nothing in the buffer yet

  ASSERT_TRUE(card.Increase(8, 25));
  EXPECT_EQ(card.ReadValue(8), 100);  // not stored until the transfer
  ASSERT_TRUE(card.Transfer(9));
  EXPECT_EQ(card.ReadValue(9), 125);

  ASSERT_TRUE(card.Decrease(8, -1));
  ASSERT_TRUE(card.Transfer(8));
  EXPECT_EQ(card.ReadValue(8), 101);
  ASSERT_TRUE(card.Decrease(8, 201));
  ASSERT_TRUE(card.Transfer(8));
  EXPECT_EQ(card.ReadValue(8), -100);

  ASSERT_TRUE(card.Restore(9));
  ASSERT_TRUE(card.Transfer(10));
  EXPECT_EQ(card.ReadValue(10), 125);
  EXPECT_FALSE(card.InitValue(11, 1));  // trailer
}

TEST(SimM1Card, ValueBlockFormatIsChecked) {
  M1Card::Block block = M1Card::EncodeValue(-100, 8);
  EXPECT_EQ(block[0], 0x9C);
  EXPECT_EQ(block[3], 0xFF);
  EXPECT_EQ(M1Card::DecodeValue(block), -100);
  for (std::size_t i : {0u, 5u, 9u, 13u, 14u}) {
    M1Card::Block broken = block;
    broken[i] ^= 0x01;
    EXPECT_FALSE(M1Card::DecodeValue(broken)) << i;
  }
}

TEST(SimM1Card, ValueOverflowIsRefused) {
  M1Card card;
  ASSERT_TRUE(card.Authenticate(M1Card::KeyType::kA, 1, kTransport));
  ASSERT_TRUE(card.InitValue(4, INT32_MAX));
  EXPECT_FALSE(card.Increase(4, 1));
  EXPECT_TRUE(card.Decrease(4, 1));
}

}  // namespace
}  // namespace mireq::sim
