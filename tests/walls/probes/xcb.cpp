// The display server's protocol, outside the platform room.
#include <xcb/xcb.h>

int main()
{
    xcb_connection_t *connection = nullptr;
    return connection == nullptr ? 0 : 1;
}
