// libwmf, outside the metafile player.
#include <libwmf/api.h>

int main()
{
    wmfAPI *api = nullptr;
    return api == nullptr ? 0 : 1;
}
