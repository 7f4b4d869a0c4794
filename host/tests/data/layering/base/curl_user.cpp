// libcurl outside its wrapper: the check must refuse this.
#include <curl/curl.h>
