// The console's side of the service: which origins its requests may carry,
// the route table, its files served without the token while the data is
// not, the last tasks and a printer's log of the day.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "console.h"
#include "routes.h"
#include "servico.h"

using nlohmann::json;

namespace {

vltxd::HttpRequest De(const std::string& host, const std::string& origin) {
    vltxd::HttpRequest r;
    r.Headers["host"] = host;
    r.Headers["origin"] = origin;
    return r;
}

std::vector<std::string> Partes(std::initializer_list<const char*> p) { return {p.begin(), p.end()}; }

}  // namespace

TEST(ServicoConsola, ThePageOwnOriginOnlyWhereNoOtherPageCanClaimIt) {
    vltxd::Config semToken;
    EXPECT_TRUE(vltxd::ConsoleOrigin(semToken, De("127.0.0.1:8461", "http://127.0.0.1:8461")));
    EXPECT_TRUE(vltxd::ConsoleOrigin(semToken, De("localhost:8461", "http://localhost:8461")));
    EXPECT_TRUE(vltxd::ConsoleOrigin(semToken, De("[::1]:8461", "http://[::1]:8461")));
    // Another page's origin, or a name that a DNS answer pointed at loopback.
    EXPECT_FALSE(vltxd::ConsoleOrigin(semToken, De("127.0.0.1:8461", "http://evil.example")));
    EXPECT_FALSE(vltxd::ConsoleOrigin(semToken, De("evil.example:8461", "http://evil.example:8461")));
    EXPECT_FALSE(vltxd::ConsoleOrigin(semToken, De("127.evil.example:8461", "http://127.evil.example:8461")));
    EXPECT_FALSE(vltxd::ConsoleOrigin(semToken, De("127.0.0.1:8461", "https://127.0.0.1:8461")));
    EXPECT_FALSE(vltxd::ConsoleOrigin(semToken, De("", "http://")));
    // With a token, a rebound page still lacks it; the shop's own address is the console's.
    vltxd::Config comToken;
    comToken.Token = "0123456789abcdef0123";
    EXPECT_TRUE(vltxd::ConsoleOrigin(comToken, De("192.168.0.10:8461", "http://192.168.0.10:8461")));
    EXPECT_FALSE(vltxd::ConsoleOrigin(comToken, De("192.168.0.10:8461", "http://192.168.0.11:8461")));
}

TEST(ServicoConsola, TheRouteTableDecidesPathAndMethod) {
    using vltxd::RouteMatch;
    EXPECT_EQ(vltxd::MatchRoute("GET", {}), RouteMatch::Found);
    EXPECT_EQ(vltxd::MatchRoute("POST", Partes({"printers", "caixa1", "call", "ecf_AbreGaveta"})), RouteMatch::Found);
    EXPECT_EQ(vltxd::MatchRoute("GET", Partes({"printers", "caixa1", "receipt"})), RouteMatch::WrongMethod);
    EXPECT_EQ(vltxd::MatchRoute("GET", Partes({"printers", "caixa1", "log", "file"})), RouteMatch::Found);
    EXPECT_EQ(vltxd::MatchRoute("GET", Partes({"printers", "caixa1", "log", "file", "x"})), RouteMatch::NoPath);
    EXPECT_EQ(vltxd::MatchRoute("GET", Partes({"tasks", "t1", "other"})), RouteMatch::NoPath);
    EXPECT_TRUE(vltxd::OpenRoute("GET", Partes({"console", "console.js"})));
    EXPECT_FALSE(vltxd::OpenRoute("GET", Partes({"tasks"})));
    EXPECT_FALSE(vltxd::OpenRoute("POST", {}));
}

TEST(ServicoConsola, TheFilesNeedNoTokenTheDataDoesAndTheLogNeedsItsSwitch) {
    DiretorioTemporario dir;
    auto sim = std::make_unique<SimuladorEmExecucao>(dir.Caminho());
    ASSERT_FALSE(sim->Escravo().empty()) << sim->Erros();
    Servico servico(dir.Caminho());
    servico.Autorizacao = "Authorization: Bearer 0123456789abcdef0123";
    ASSERT_TRUE(servico.Inicia({{"caixa1", sim->Link(), "log = false"}}, "token = \"0123456789abcdef0123\""))
        << servico.Erros();
    const int p = servico.Porta();
    const std::string token = servico.Autorizacao;

    const Resposta pagina = Pede(p, "GET", "/");
    EXPECT_EQ(pagina.Status, 200);
    EXPECT_NE(pagina.Corpo.find("/console/console.js"), std::string::npos);
    EXPECT_NE(pagina.Cabecalho("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(Pede(p, "GET", "/console/console.css").Status, 200);
    EXPECT_EQ(Pede(p, "GET", "/tasks").Status, 401);
    EXPECT_EQ(Pede(p, "GET", "/printers/caixa1/log").Status, 401);

    EXPECT_EQ(Pede(p, "GET", "/console/..%2Fjournal.sqlite", {}, {token}).Status, 404);
    EXPECT_EQ(Pede(p, "GET", "/console/vltxd.toml").Status, 404);
    EXPECT_EQ(Pede(p, "GET", "/printers/caixa1/log?day=../../journal", {}, {token}).Status, 400);
    // The log of another weekday is not there yet.
    const json hoje = Pede(p, "GET", "/printers/caixa1/log", {}, {token}).Json();
    const std::vector<std::string> dias{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const auto d = std::find(dias.begin(), dias.end(), hoje.value("day", ""));
    ASSERT_NE(d, dias.end()) << hoje.dump();
    const Resposta outro = Pede(p, "GET", "/printers/caixa1/log?day=" + dias[(d - dias.begin() + 1) % 7], {}, {token});
    EXPECT_EQ(outro.Status, 404);
    EXPECT_EQ(outro.Json().value("error", ""), "log_not_found");
    EXPECT_NE(outro.Json().value("message", "").find("log switch is off"), std::string::npos);

    // The last tasks, newest first, of the printer asked for.
    for (const char* chave : {"a", "b", "c"})
        ASSERT_EQ(Pede(p, "POST", "/printers/caixa1/receipt?wait=30000", ReciboCompleto().dump(),
                       {token, std::string("Idempotency-Key: ") + chave})
                      .Status,
                  200);
    const json ultimas = Pede(p, "GET", "/tasks?printer=caixa1&limit=2", {}, {token}).Json();
    ASSERT_EQ(ultimas["tasks"].size(), 2u) << ultimas.dump();
    const json todas = Pede(p, "GET", "/tasks", {}, {token}).Json();
    ASSERT_EQ(todas["tasks"].size(), 3u);
    EXPECT_EQ(ultimas["tasks"][0]["task"], todas["tasks"][0]["task"]);
    EXPECT_GT(todas["tasks"][0]["created"].get<double>(), todas["tasks"][2]["created"].get<double>());
    EXPECT_EQ(todas["tasks"][0]["steps"].back()["export"], "ecf_FechaCupom");
    EXPECT_EQ(Pede(p, "GET", "/tasks?limit=101", {}, {token}).Status, 400);
    // The switch is off: the driver logged its settings, no frame.
    const json resumo = Pede(p, "GET", "/printers/caixa1/log", {}, {token}).Json();
    EXPECT_NE(resumo.value("summary", "").find("0 frames sent"), std::string::npos) << resumo.dump();
}
