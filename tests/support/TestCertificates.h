#pragma once
// Certificates made at test time by Debian's openssl: a CA of the test's own and server
// certificates it signs, each with the names it is valid for, as PEM files in a folder.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>

namespace korvel::test {

class TestCertificates {
public:
    // Empty when openssl is installed; otherwise the one-line reason to skip.
    static std::string Missing() {
        return QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()
                   ? "openssl is not installed (Debian package openssl); the TLS tests are skipped"
                   : "";
    }

    // A CA named `name` in `dir`; check Error().
    TestCertificates(std::filesystem::path dir, const std::string& name) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "2", "-subj", QString::fromStdString("/CN=" + name), "-keyout",
             Path("ca.key"), "-out", Path("ca.pem")});
    }

    // The CA's certificate, to be trusted.
    std::filesystem::path Ca() const { return dir_ / "ca.pem"; }

    struct Server {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };
    // A server certificate `stem` signed by this CA, valid for `names` ("IP:127.0.0.1",
    // "DNS:radio.example").
    Server Issue(const std::string& stem, const std::string& names) {
        const std::string key = stem + ".key";
        const std::string request = stem + ".csr";
        const std::string certificate = stem + ".pem";
        const std::string extensions = stem + ".ext";
        std::ofstream(dir_ / extensions)
            << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\n"
            << "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
        Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
             QString::fromStdString("/CN=" + stem), "-keyout", Path(key), "-out", Path(request)});
        Run({"x509", "-req", "-in", Path(request), "-CA", Path("ca.pem"), "-CAkey", Path("ca.key"),
             "-CAcreateserial", "-days", "2", "-extfile", Path(extensions), "-out",
             Path(certificate)});
        return {dir_ / certificate, dir_ / key};
    }

    // What went wrong, empty while everything worked.
    const std::string& Error() const { return error_; }

private:
    QString Path(const std::string& file) const {
        return QString::fromStdString((dir_ / file).string());
    }
    void Run(const QStringList& arguments) {
        if (!error_.empty()) {
            return;
        }
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            error_ = "openssl " + arguments.join(' ').toStdString() + ": " +
                     openssl.readAll().toStdString();
        }
    }

    std::filesystem::path dir_;
    std::string error_;
};

} // namespace korvel::test
