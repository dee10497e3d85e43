// Requests the service refuses before anything goes on the line: fields
// that would be cut or are of the wrong kind, malformed JSON, hostile
// clients; and the escape hatch call/{export}.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "servico.h"
#include "support/loopback.h"

using nlohmann::json;

namespace {

class ServicoPedidos : public ::testing::Test {
protected:
    void SetUp() override {
        sim_ = std::make_unique<SimuladorEmExecucao>(dir_.Caminho());
        ASSERT_FALSE(sim_->Escravo().empty()) << sim_->Erros();
    }
    void Inicia(const std::string& extra = {}) {
        ASSERT_TRUE(servico_.Inicia({{"caixa1", sim_->Link(), ""}}, extra)) << servico_.Erros();
    }
    // Nothing but the harness's own lines on the roll: no frame went out.
    bool NadaImpresso() const { return sim_->Papel().find("] ") == std::string::npos; }

    DiretorioTemporario dir_;
    std::unique_ptr<SimuladorEmExecucao> sim_;
    Servico servico_{dir_.Caminho()};
};

}  // namespace

TEST_F(ServicoPedidos, EveryFieldIsCheckedAgainstItsFrameFieldAndNothingIsSentWhenOneFails) {
    Inicia();
    struct Caso {
        const char* Ponteiro;  // where in the receipt, as a JSON pointer
        json Valor;
        const char* Campo;
        const char* Regra;
    };
    const Caso casos[] = {
        {"/items/0/description", std::string(63, 'A'), "items[0].description", "at most 62 characters"},
        {"/items/0/code", "12345678901234", "items[0].code", "at most 13 characters"},
        {"/items/0/price", "15,90", "items[0].price", "digits only"},
        {"/items/0/price", "1234567890", "items[0].price", "at most 9 characters"},
        {"/items/0/quantity", 1000, "items[0].quantity", "a JSON string"},
        {"/items/0/tax", "t1", "items[0].tax", "a tax code"},
        {"/items/0/decimals", "5", "items[0].decimals", "one digit, 0 to 3"},
        {"/items/1/description", "CAF\xc3\x89", "items[1].description", "printable ASCII"},
        {"/payments/0/form", "1X", "payments[0].form", "digits"},
        {"/payments/1/value", "12345678901", "payments[1].value", "at most 10 characters"},
        {"/payments", json::array(), "payments", "without payment"},
        {"/items", json::array(), "items", "one item or more"},
        {"/operator", "OPERADOR9", "operator", "at most 8 characters"},
        {"/buyer/type", "FJ", "buyer.type", "exactly one character"},
        {"/advertising/0", std::string(161, 'P'), "advertising[0]", "at most 160 characters"},
        {"/subtotal/kind", "gift", "subtotal.kind", "\"discount\" or \"surcharge\""},
        {"/surprise", 1, "surprise", "unknown member"},
        {"/", 1, "\"\"", "unknown member"},
        {"/buyer/", 1, "buyer.\"\"", "unknown member"},
    };
    for (const Caso& c : casos) {
        json corpo = ReciboCompleto();
        corpo[json::json_pointer(c.Ponteiro)] = c.Valor;
        Resposta r = servico_.Recibo("caixa1", corpo, std::string("v") + c.Ponteiro);
        EXPECT_EQ(r.Status, 422) << c.Ponteiro << ": " << r.Corpo;
        json j = r.Json();
        EXPECT_EQ(j["ok"], false);
        EXPECT_EQ(j["error"], "validation_failed");
        EXPECT_EQ(j["field"], c.Campo) << r.Corpo;
        EXPECT_NE(j["message"].get<std::string>().find(c.Regra), std::string::npos) << r.Corpo;
    }
    json semPagamento = ReciboCompleto();
    semPagamento.erase("payments");
    EXPECT_EQ(servico_.Recibo("caixa1", semPagamento, "sem").Json()["field"], "payments");
    EXPECT_TRUE(NadaImpresso()) << sim_->Papel();
}

TEST_F(ServicoPedidos, MalformedRequestsGetOneErrorShapeAndNothingIsSent) {
    Inicia("max_body = 65536");
    const int p = servico_.Porta();
    auto erro = [](const Resposta& r) { return r.Json().value("error", std::string("?")); };
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt", "{\"items\": [", {"Idempotency-Key: a"})), "invalid_json");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt", std::string(100, '[') + std::string(100, ']'),
                        {"Idempotency-Key: a"})),
              "invalid_json");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt", "[]", {"Idempotency-Key: a"})), "validation_failed");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt", ReciboCompleto().dump())), "idempotency_key_required");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt", ReciboCompleto().dump(),
                        {"Idempotency-Key: a", "Content-Type: text/plain"})),
              "unsupported_media_type");
    Resposta grande = Pede(p, "POST", "/printers/caixa1/receipt", std::string(10 << 20, ' '), {"Idempotency-Key: a"});
    EXPECT_EQ(grande.Status, 413);
    EXPECT_EQ(erro(grande), "body_too_large");
    EXPECT_EQ(erro(Pede(p, "GET", "/printers/nenhuma")), "printer_not_found");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt", "{}",
                        {"Idempotency-Key: a", "Content-Length: 20"})),
              "bad_request");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt", "{}",
                        {"Idempotency-Key: a", "Transfer-Encoding: chunked"})),
              "length_required");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/call/ecf_Inexistente", "[]", {"Idempotency-Key: a"})),
              "unknown_export");
    for (const char* id : {"/tasks/..%2f..%2fjournal.sqlite", "/tasks/../../etc/passwd", "/tasks/t0000/file",
                           "/tasks/%00", "/tasks/tffffffffffffffffffffffff/file"}) {
        Resposta r = Pede(p, "GET", id);
        EXPECT_EQ(r.Status, 404) << id;
        EXPECT_EQ(r.Json()["ok"], false) << id;
    }
    EXPECT_EQ(erro(Pede(p, "DELETE", "/printers/caixa1")), "method_not_allowed");
    EXPECT_EQ(erro(Pede(p, "GET", "/printers/caixa1/receipt")), "method_not_allowed");
    EXPECT_EQ(erro(Pede(p, "POST", "/printers/caixa1/receipt?wait=soon", ReciboCompleto().dump(), {"Idempotency-Key: w"})),
              "bad_request");
    EXPECT_TRUE(NadaImpresso()) << sim_->Papel();
}

TEST_F(ServicoPedidos, AnyExportByNameIsCheckedAgainstTheFrameTable) {
    Inicia();
    const int p = servico_.Porta();
    auto chama = [&](const std::string& e, const std::string& corpo, const std::string& chave) {
        return Pede(p, "POST", "/printers/caixa1/call/" + e, corpo, {"Idempotency-Key: " + chave});
    };
    Resposta avanca = chama("ecf_AvancaLinhas", "[\"5\"]", "c1");
    ASSERT_EQ(avanca.Status, 200) << avanca.Corpo;
    EXPECT_EQ(avanca.Json()["steps"][0]["result"], 0);
    EXPECT_NE(sim_->Papel().find("[03] avanca linhas"), std::string::npos);
    Resposta reg = chama("ecf_LeRegistrador", "[\"1\"]", "c2");
    ASSERT_EQ(reg.Status, 200) << reg.Corpo;
    EXPECT_EQ(reg.Json()["outcome"]["buffer"].get<std::string>().substr(0, 3), "001");

    EXPECT_EQ(chama("ecf_AvancaLinhas", "[\"123\"]", "c3").Json()["field"], "[0] linhas");
    EXPECT_EQ(chama("ecf_AvancaLinhas", "[]", "c4").Json()["error"], "validation_failed");
    EXPECT_EQ(chama("ecf_AvancaLinhas", "[\"1\", \"2\"]", "c5").Json()["error"], "validation_failed");
    EXPECT_EQ(chama("ecf_AvancaLinhas", "[5]", "c6").Json()["error"], "validation_failed");
    EXPECT_EQ(chama("ecf_InicializaDLL", "[\"/dev/ttyS0\"]", "c7").Json()["field"], "export");
    EXPECT_EQ(chama("ecf_LeECF", "[\"4\", \"1\", \"2\", \"0\", \"/etc/passwd\"]", "c8").Json()["field"], "export");
    EXPECT_EQ(chama("ecf_ImprimeCheque", "[]", "c9").Json()["field"], "export");
    EXPECT_EQ(chama("ecf_CupomStub", "[\"123456789\"]", "c10").Json()["error"], "validation_failed");
    EXPECT_EQ(chama("ecf_CupomStub", "[\"-1234567\"]", "c11").Status, 200);
    EXPECT_EQ(chama("ecf_LinhasLivres", "[\"2\", \"ABC\"]", "c12").Json()["error"], "validation_failed");
}

TEST_F(ServicoPedidos, ATokenGuardsEveryRequestAndOnlyListedOriginsGetIn) {
    servico_.Autorizacao = "Authorization: Bearer 0123456789abcdef0123";
    Inicia("token = \"0123456789abcdef0123\"\ncors_origins = [\"http://pdv.local\"]");
    const int p = servico_.Porta();
    EXPECT_EQ(Pede(p, "GET", "/printers").Status, 401);
    EXPECT_EQ(Pede(p, "GET", "/printers", "", {"Authorization: Bearer 0123456789abcdef0124"}).Status, 401);
    const std::string ok = "Authorization: Bearer 0123456789abcdef0123";
    EXPECT_EQ(Pede(p, "GET", "/printers", "", {ok}).Status, 200);
    Resposta listada = Pede(p, "GET", "/printers", "", {ok, "Origin: http://pdv.local"});
    EXPECT_EQ(listada.Status, 200);
    EXPECT_EQ(listada.Cabecalho("Access-Control-Allow-Origin"), "http://pdv.local");
    Resposta outra = Pede(p, "POST", "/printers/caixa1/receipt", ReciboCompleto().dump(),
                          {ok, "Origin: http://mal.example", "Idempotency-Key: x"});
    EXPECT_EQ(outra.Status, 403);
    EXPECT_EQ(outra.Json()["error"], "origin_not_allowed");
    EXPECT_EQ(outra.Cabecalho("Access-Control-Allow-Origin"), "");
    Resposta preflight = Pede(p, "OPTIONS", "/printers/caixa1/receipt", "", {"Origin: http://pdv.local"});
    EXPECT_EQ(preflight.Status, 204);
    EXPECT_NE(preflight.Cabecalho("Access-Control-Allow-Headers").find("Idempotency-Key"), std::string::npos);
    // EventSource sends no header: the events stream takes the token in its query.
    EXPECT_TRUE(NadaImpresso());
    EXPECT_EQ(Pede(p, "GET", "/events?access_token=wrong").Status, 401);
    EXPECT_EQ(Pede(p, "GET", "/printers?access_token=0123456789abcdef0123").Status, 401);
    Eventos eventos(p, "", "/events?access_token=0123456789abcdef0123");
    EXPECT_EQ(Pede(p, "GET", "/printers/caixa1/status", "", {ok}).Status, 200);
    EXPECT_FALSE(eventos.Espera([](const json& e) { return e["type"] == "printer" && e["state"] == "busy"; }).is_null());
}

TEST_F(ServicoPedidos, ListeningBeyondLoopbackWithoutATokenStopsTheStartWithTheLine) {
    const std::string c = dir_.Caminho() + "/aberto.toml";
    std::ofstream(c) << "state_dir = \"" << dir_.Caminho() << "/s\"\n\nlisten = \"0.0.0.0:8461\"\n"
                     << "[[printer]]\nid = \"a\"\nport = \"/dev/null\"\n";
    Execucao r = Executa({VLTXD_BIN, "--config", c});
    EXPECT_EQ(r.Codigo, 2);
    EXPECT_NE(r.Erros.find(c + ":1: listening on 0.0.0.0 needs a token"), std::string::npos) << r.Erros;
    std::ofstream(c) << "listen = \"127.0.0.1:1\"\nstate_dir = \"/tmp\"\n[[printer]]\nid = \"a\"\nport = 5\n";
    r = Executa({VLTXD_BIN, "--config", c});
    EXPECT_NE(r.Erros.find(c + ":5: port must be a string"), std::string::npos) << r.Erros;
    std::ofstream(c) << "listen = \"127.0.0.1:1\"\n[[printer]\n";
    r = Executa({VLTXD_BIN, "--config", c});
    EXPECT_NE(r.Erros.find(c + ":2: "), std::string::npos) << r.Erros;
}

TEST_F(ServicoPedidos, SlowAndIdleClientsHoldNoThreadAndTimeOut) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 1200 && lim.rlim_max >= 1200) {
        lim.rlim_cur = 1200;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    Inicia("read_timeout_ms = 1000\nidle_timeout_ms = 60000\nhandler_threads = 4  # at most");
    const int p = servico_.Porta();
    // A thousand connections that send nothing.
    std::vector<int> ociosas;
    for (int i = 0; i < 1000; ++i) {
        const int fd = ConectaLoopback(p);
        if (fd < 0) break;
        ociosas.push_back(fd);
    }
    EXPECT_EQ(ociosas.size(), 1000u);
    // A client sending a byte now and then.
    const int lento = ConectaLoopback(p);
    const std::string pedido = "GET /printers HTTP/1.1\r\nHost: x\r\n\r\n";
    send(lento, pedido.data(), 1, MSG_NOSIGNAL);
    // Real requests are answered meanwhile.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Pede(p, "GET", "/printers").Status, 200);
    for (std::size_t i = 1; i < 4; ++i) send(lento, pedido.data() + i, 1, MSG_NOSIGNAL);
    // The slow one is answered 408 once its time is up, and closed.
    std::string resposta;
    char buf[4096];
    timeval espera{10, 0};
    setsockopt(lento, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
    for (ssize_t n; (n = recv(lento, buf, sizeof buf, 0)) > 0;) resposta.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(resposta.rfind("HTTP/1.1 408", 0), 0u) << resposta;
    close(lento);
    for (int fd : ociosas) close(fd);
}
