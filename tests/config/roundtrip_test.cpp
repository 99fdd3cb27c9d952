#include <gtest/gtest.h>

#include "tests/config/printers.h"
#include "core/config/reader.h"
#include "core/config/value_reader.h"
#include "core/config/writer.h"
#include "tests/config/random_config.h"

namespace quorin {
namespace {

// The object text turned into the array form: the reading values in order.
std::string as_array_text(const std::string& object_text) {
    OrderedJson o = OrderedJson::parse(object_text);
    OrderedJson a = OrderedJson::array();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != "fx_view") a.push_back(it.value());
    return dump_compact(a);
}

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

        ReadResult<Config> from_array = read_config_json(as_array_text(text));
        ASSERT_TRUE(from_array.ok()) << from_array.error().text();
        ASSERT_EQ(from_array.value(), c) << i;
    }
}

}  // namespace
}  // namespace quorin
