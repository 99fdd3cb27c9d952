/*
 * Checks that 300 random settings records survive three ways back: through their written text,
 * through their JSON value, and through the array form made from that same text.
 */
#include <gtest/gtest.h>

#include "tests/config/printers.h"
#include "core/config/reader.h"
#include "core/config/value_reader.h"
#include "core/config/writer.h"
#include "tests/config/random_config.h"
#include "tests/config/record_docs.h"

namespace quorin {
namespace {

TEST(RoundTrip, RandomConfigsReadBackEqual) {
    test::RandomRecords random(20240611);
    for (int i = 0; i < 300; ++i) {
        const Config c = random.config();
        const std::string text = write_config_json(c);
        ReadResult<Config> back = read_config_json(text);
        ASSERT_TRUE(back.ok()) << back.error().text() << "\n" << text;
        ASSERT_EQ(back.value(), c) << i;

        Result<Config> from_value = record_from_value<Config>(config_to_json_value(c));
        ASSERT_TRUE(from_value.ok()) << from_value.error();
        ASSERT_EQ(from_value.value(), c) << i;

        // The array form drops keys without a position, so the seal material reads back as the
        // default and the expected record gets the same replacement.
        ReadResult<Config> from_array = read_config_json(test::as_array_text(text));
        ASSERT_TRUE(from_array.ok()) << from_array.error().text();
        ASSERT_EQ(from_array.value(), test::as_read_from_array(c)) << i;
    }
}

}  // namespace
}  // namespace quorin
