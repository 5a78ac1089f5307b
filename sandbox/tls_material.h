// A throw-away certificate authority and a server certificate for
// 127.0.0.1 and localhost, made in memory at start-up so that no private key
// is ever committed. The client trusts the authority through its CA file.
#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace vd::sandbox {

struct TlsMaterial {
    std::shared_ptr<X509> ca_certificate;
    std::shared_ptr<X509> server_certificate;
    std::shared_ptr<EVP_PKEY> server_key;
    std::string ca_pem;
};

// nullptr parts on failure.
TlsMaterial make_tls_material();

} // namespace vd::sandbox
