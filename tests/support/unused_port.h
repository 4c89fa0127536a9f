// A free port on the loopback address, for a server of a test's own or a connection that must find none.
#pragma once

namespace testing_support {

// A port on 127.0.0.1 that nobody listens on now: one the system just handed out and took back. Another
// process may take it before the caller does.
int UnusedPort();

}  // namespace testing_support
