// A server's password in messages and the stored command line: masked in
// both URL forms, whatever characters it holds.
#include <gtest/gtest.h>

#include <string>

#include "Database.h"

namespace {

struct TMasked {
  const char* url;
  const char* shown;
};

// Each case's password may hold '@', '/', ':' or a percent escape; it is masked from the colon
// after the user up to the last '@' before the host, or from "password=" up to the next '&' or the
// end, and URLs without a password come back unchanged.
TEST(UrlWithoutPassword, MasksEveryFormOfPassword) {
  const TMasked cases[] = {
      {"postgresql://fifo:right@db/history",                          "postgresql://fifo:***@db/history"         },
      {"postgres://fifo:Qz7@wB/9kM@db:5432/history",                  "postgres://fifo:***@db:5432/history"      },
      {"postgresql://:p%40ss@db/h",                                   "postgresql://:***@db/h"                   },
      {"postgresql://fifo@db:5432/h?password=Qz7@wB&sslmode=require",
       "postgresql://fifo@db:5432/h?password=***&sslmode=require"                                                },
      {"postgresql://db/h?sslmode=disable&password=a@b:c",
       "postgresql://db/h?sslmode=disable&password=***"                                                          },
      {"postgresql://fifo@db/h",                                      "postgresql://fifo@db/h"                   },
      {"postgresql://db:5432/h?application_name=x",                   "postgresql://db:5432/h?application_name=x"},
  };
  for (const TMasked& c : cases) {
    // Streaming the input after the check names the failing case in the test output.
    EXPECT_EQ(history::UrlWithoutPassword(c.url), c.shown) << c.url;
  }
}

TEST(UrlWithoutPassword, CommandLineArgumentsKeepWhatIsNoUrl) {
  // The space inside "a b@c" does not end the URL: the masked part still runs to the last '@'.
  EXPECT_EQ(history::TextWithoutPasswords("--history=postgresql://u:a b@c@db/h"),
            "--history=postgresql://u:***@db/h");
  EXPECT_EQ(history::TextWithoutPasswords("postgres://u:x@db"), "postgres://u:***@db");
  // Without a URL scheme, a path holding ':' and '@' is left as it is.
  EXPECT_EQ(history::TextWithoutPasswords("--history=/var/lib/a:b@c.sqlite"),
            "--history=/var/lib/a:b@c.sqlite");
}

}  // namespace
