#pragma once

// An https server on an ephemeral loopback port, with a certificate made
// for it alone: the tests of what the helper fetches speak to it as the
// helper speaks to a release server.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "loopback_acceptor.h"

namespace kaldri {

namespace https_test {
namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
}  // namespace https_test

// A self-signed certificate for 127.0.0.1, and its key, in PEM.
struct TestCertificate {
    std::string certificate;
    std::string key;

    static TestCertificate make() {
        const auto fail = [](const char* what) { throw std::runtime_error(std::string("test certificate: ") + what); };
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
        if (!key || !cert) fail("out of memory");
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
        X509_set_pubkey(cert.get(), key.get());
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert.get(), name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
        for (const auto& [nid, value] :
             {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            if (!extension) fail("extension");
            X509_add_ext(cert.get(), extension, -1);
            X509_EXTENSION_free(extension);
        }
        if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) fail("signing");
        const auto pem = [&](auto write) {
            std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
            if (!bio || !write(bio.get())) fail("PEM");
            char* data = nullptr;
            const long size = BIO_get_mem_data(bio.get(), &data);
            return std::string(data, static_cast<std::size_t>(size));
        };
        return {pem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()) == 1; }), pem([&](BIO* bio) {
                    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
                })};
    }
};

// Each connection on a thread of its own; each request answered by
// `handler`, which may block. A response whose Content-Length promises more
// than its body is sent as it is, and the connection closed: a cut download.
class LocalHttps {
public:
    using Handler = std::function<https_test::Response(const https_test::Request&)>;

    // The certificate is loaded before the key, so OpenSSL checks the key against it and a
    // mismatched pair throws here.
    LocalHttps(const TestCertificate& certificate, Handler handler) : handler_(std::move(handler)) {
        tls_.use_certificate_chain(boost::asio::buffer(certificate.certificate));
        tls_.use_private_key(boost::asio::buffer(certificate.key), boost::asio::ssl::context::pem);
    }

    int port() const { return acceptor_.port(); }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port()) + path; }

public:
    // Headers an answer may carry to be sent close-delimited, in chunks, or
    // not at all (see serve()).
    static constexpr const char* CLOSE_DELIMITED = "X-Test-Close-Delimited";
    static constexpr const char* CHUNKED = "X-Test-Chunked";
    static constexpr const char* DROP = "X-Test-Drop";

private:
    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    void serve(LoopbackAcceptor::Socket socket) {
        namespace http = https_test::http;
        TlsStream stream(std::move(socket), tls_);
        boost::system::error_code error;
        // Else a small answer written in two pieces waits for a delayed ACK.
        stream.next_layer().set_option(boost::asio::ip::tcp::no_delay(true), error);
        stream.handshake(boost::asio::ssl::stream_base::server, error);
        if (error) return;
        boost::beast::flat_buffer buffer;
        for (;;) {
            https_test::Request request;
            http::read(stream, buffer, request, error);
            if (error) return;
            https_test::Response response = handler_(request);
            // DROP: the connection closed with no answer at all.
            if (response.count(DROP) > 0) {
                stream.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
                return;
            }
            response.version(request.version());
            // CLOSE_DELIMITED: no length, and the connection dropped after
            // the body without TLS's close_notify, which cannot be told
            // from a cut.
            const bool close_delimited = response.count(CLOSE_DELIMITED) > 0;
            response.erase(CLOSE_DELIMITED);
            const bool cut =
                close_delimited || (response.has_content_length() &&
                                    response[http::field::content_length] != std::to_string(response.body().size()));
            // CHUNKED: the body in chunks, with no length.
            const bool chunked = response.count(CHUNKED) > 0;
            response.erase(CHUNKED);
            if (chunked) {
                response.chunked(true);
            } else if (!cut) {
                response.prepare_payload();
            }
            response.keep_alive(request.keep_alive() && !cut);
            http::write(stream, response, error);
            if (error || cut || !response.keep_alive()) {
                stream.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
                return;
            }
        }
    }

    Handler handler_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
    // Declared last, so destroyed first: its destructor joins the threads that still use the
    // handler and the context.
    LoopbackAcceptor acceptor_{[this](LoopbackAcceptor::Socket socket) { serve(std::move(socket)); }};
};

}  // namespace kaldri
