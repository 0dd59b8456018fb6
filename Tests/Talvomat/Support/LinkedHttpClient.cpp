// The test program carries the HTTP client itself (its one source is linked
// in): the classes that speak HTTP need not find the module beside an
// executable they are not.

#include "TalvoServices/HttpClient.h"

namespace {

const bool linkedHttpClientRegistered = (HttpClient::setFactory(&talvomatMakeHttpClient), true);

} // namespace
