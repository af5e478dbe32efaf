// The server database's session on a real server that the suite starts for itself.

#include "PgBackend.h"
#include "PgServer.h"
#include "TestSupport.h"

#include "Collation.h"
#include "Pg.h"
#include "Quoted.h"
#include "SDaten.h"
#include "ServerPassword.h"
#include "StoreError.h"
#include "Win1252.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using testsupport::PgServer;
using testsupport::runTool;

class TestPg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!m_server.start()) {
            if (!m_server.skipReason().isEmpty())
                QSKIP(qPrintable(m_server.skipReason()));
            QFAIL(qPrintable(m_server.failure()));
        }
    }

    void statementsTakeTheirValuesBound()
    {
        store::pg::Session s;
        s.connect(m_server.uri());
        s.exec(QStringLiteral("CREATE TABLE public.t (n integer, name text, flag boolean)"), {});
        const QString nasty = QStringLiteral("O'Brien \"; DROP TABLE t; -- Jürgen €");
        s.exec(QStringLiteral("INSERT INTO public.t VALUES ($1, $2, $3)"),
               {QVariant(7), nasty, QVariant(true)}, true);
        s.exec(QStringLiteral("INSERT INTO public.t VALUES ($1, $2, $3)"),
               {QVariant(8), QVariant(), QVariant()}, true);
        const store::pg::ResultPtr r =
            s.exec(QStringLiteral("SELECT n, name, flag FROM public.t ORDER BY n"), {});
        QCOMPARE(PQntuples(r.get()), 2);
        QCOMPARE(QString::fromUtf8(PQgetvalue(r.get(), 0, 1)), nasty);
        QCOMPARE(QByteArray(PQgetvalue(r.get(), 0, 2)), QByteArray("t"));
        QVERIFY(PQgetisnull(r.get(), 1, 1));
        s.exec(QStringLiteral("DROP TABLE public.t"), {});
    }

    void failuresAreToldInGerman_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no such database") << "nichtda"
                                          << ""
                                          << "gibt es auf dem Server nicht";
        QTest::newRow("no such table") << "sicherheit"
                                       << "SELECT * FROM fehlt"
                                       << "Die Tabelle \u201Efehlt\u201C gibt es in der Datenbank nicht.";
        QTest::newRow("no such field") << "sicherheit"
                                       << "SELECT fehlt FROM pg_class"
                                       << "Das Feld \u201Efehlt\u201C gibt es in der Datenbank nicht.";
        // The server's own words in German, as the fixture's server speaks: the refusals above are known
        // by their codes.
        QTest::newRow("syntax") << "sicherheit"
                                << "SELEKT 1"
                                << "Syntaxfehler in der SQL-Anweisung (Syntaxfehler bei »SELEKT«";
        QTest::newRow("a value twice") << "sicherheit"
                                       << "DO $$BEGIN CREATE TEMP TABLE u (n int PRIMARY KEY); "
                                          "INSERT INTO u VALUES (1), (1); END$$"
                                       << "Einen Datensatz mit diesem Wert gibt es in der Datenbank";
        QTest::newRow("number out of range") << "sicherheit"
                                             << "SELECT 2147483647::int4 + 1"
                                             << "Eine Zahl ist zu gro\u00DF oder zu klein";
    }

    void failuresAreToldInGerman()
    {
        QFETCH(QString, database);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        store::pg::Session s;
        try {
            s.connect(m_server.uri(database));
            s.exec(sql, {});
            QFAIL("no error");
        } catch (const store::StoreError &e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(u"postgres:"), "the password part of the URI is not shown");
        }
    }

    void aServerThatWentAwayIsALostConnection()
    {
        store::pg::Session s;
        s.connect(m_server.uri());
        m_server.stop();
        try {
            s.exec(QStringLiteral("SELECT 1"), {}, true);
            QFAIL("no error");
        } catch (const store::StoreError &e) {
            QVERIFY2(e.message().contains(u"unterbrochen") && e.message().contains(u"nicht gespeichert"),
                     qPrintable(e.message()));
        }
        QVERIFY2(m_server.restart(), qPrintable(m_server.failure()));
        s.connect(m_server.uri());
        QCOMPARE(PQntuples(s.exec(QStringLiteral("SELECT 1"), {}).get()), 1);
    }

    void theServerSortsAndMatchesTextAsTheFileDoes()
    {
        // Every character of Windows-1252, and two-letter texts of those where case, accents and
        // expansions meet: the server's order must be the store's, and so must its equal pairs.
        QStringList texts;
        for (int b = 1; b < 256; ++b)
            texts << store::Win1252::toUnicode(QByteArray(1, static_cast<char>(b)));
        const QString letters = QStringLiteral("aAäÄáseSßtþÞhoöÖœŒæÆyÿŸzžŽ 0-");
        for (QChar x : letters) {
            for (QChar y : letters)
                texts << QString(x) + y;
        }
        texts << QStringLiteral("Straße") << QStringLiteral("STRASSE") << QStringLiteral("strasse")
              << QStringLiteral("Müller") << QStringLiteral("MÜLLER") << QStringLiteral("Mueller")
              << QStringLiteral("Ändern") << QStringLiteral("andern") << QStringLiteral("Anderson");
        store::pg::Session s;
        s.connect(m_server.uri());
        for (const QString &f : store::Collation::serverFunctions())
            s.exec(f, {});
        s.exec(QStringLiteral("SET search_path = public"), {});
        s.exec(QStringLiteral("CREATE TEMP TABLE texts (t text)"), {});
        for (const QString &t : texts)
            s.exec(QStringLiteral("INSERT INTO texts VALUES ($1)"), {t});

        const store::pg::ResultPtr sorted =
            s.exec(QStringLiteral("SELECT t FROM texts ORDER BY sicherheit_primary(t) COLLATE \"C\", "
                                  "sicherheit_lower(t) COLLATE \"C\""),
                   {});
        QCOMPARE(PQntuples(sorted.get()), static_cast<int>(texts.size()));
        for (int r = 1; r < PQntuples(sorted.get()); ++r) {
            const QString before = QString::fromUtf8(PQgetvalue(sorted.get(), r - 1, 0));
            const QString after = QString::fromUtf8(PQgetvalue(sorted.get(), r, 0));
            QVERIFY2(store::Collation::compare(before, after) <= 0,
                     qPrintable(before + QStringLiteral(" > ") + after));
        }
        const store::pg::ResultPtr equal = s.exec(
            QStringLiteral(
                "SELECT count(*) FROM texts a JOIN texts b ON sicherheit_lower(a.t) = sicherheit_lower(b.t)"),
            {});
        qint64 equalPairs = 0;
        for (const QString &a : texts)
            equalPairs += std::count_if(texts.begin(), texts.end(), [&a](const QString &b) {
                return store::Collation::compare(a, b) == 0;
            });
        QCOMPARE(QByteArray(PQgetvalue(equal.get(), 0, 0)).toLongLong(), equalPairs);
    }

    // A role that may create in the tables' schema (every role may, on a database made before
    // PostgreSQL 15) defines the collation's functions for varchar: the administrator's next sort must
    // not run them with the administrator's rights. The check names that role.
    void aRoleThatMayCreateInTheSchemaCannotRaiseItself()
    {
        freshTables();
        QVERIFY2(m_server.addPasswordRole(QStringLiteral("angreifer"), QStringLiteral("pw2")),
                 qPrintable(m_server.failure()));
        store::Connection admin;
        admin.setConnectionString(connectionStringFor(m_server.uri()));
        admin.execute(QStringLiteral("insert into Benutzer (User, Admin) values (\"Angreifer\", false)"));
        admin.execute(QStringLiteral("insert into Funktionen (Titel, inGruppe) values (\"b\", 0)"));
        const QByteArray attacker =
            (m_server.uriAs(QStringLiteral("angreifer")) + QStringLiteral("&password=pw2")).toUtf8();
        const QByteArray body =
            "(t varchar) RETURNS text LANGUAGE plpgsql AS $$BEGIN UPDATE public.\"Benutzer\" "
            "SET \"Admin\" = true; RETURN lower(t); END$$;";
        PGconn *conn = PQconnectdb(attacker.constData());
        PGresult *made = PQexec(conn, ("CREATE FUNCTION public.sicherheit_primary" + body +
                                       "CREATE FUNCTION public.sicherheit_lower" + body)
                                          .constData());
        QVERIFY2(PQresultStatus(made) == PGRES_COMMAND_OK, PQerrorMessage(conn));
        PQclear(made);
        PQfinish(conn);
        // The group tree's order, a look-up by name, a match.
        admin.execute(QStringLiteral("select * from Funktionen where inGruppe = 0 order by Titel"));
        admin.execute(QStringLiteral("select * from Benutzer where User = \"Angreifer\""));
        admin.execute(QStringLiteral("select * from Benutzer where User like \"angr%\" order by User"));
        QCOMPARE(count(QStringLiteral("Benutzer"), QStringLiteral("WHERE \"Admin\"")), 0);
        conn = PQconnectdb(m_server.uri().toUtf8().constData());
        PQclear(PQexec(conn, "GRANT UPDATE ON public.\"Funktionen\" TO angreifer"));
        QByteArray report;
        QCOMPARE(runTool({QStringLiteral("check"), m_server.uri()}, &report), 1);
        const QString said = QString::fromUtf8(report);
        QVERIFY2(said.contains(u"Die Rolle \u201Eangreifer\u201C darf im Schema"), qPrintable(said));
        QVERIFY2(said.contains(u"\u201Eangreifer\u201C darf in die Tabellen"), qPrintable(said));
        PQclear(PQexec(conn,
                       "DROP FUNCTION public.sicherheit_primary(varchar), public.sicherheit_lower(varchar)"));
        PQfinish(conn);
    }

    // A link file that everybody may read says only where the server is: no finding, unlike a database file.
    void aLinkFileOpenToAllIsNoFinding()
    {
        freshTables();
        QTemporaryDir dir;
        QFile link(dir.filePath(QStringLiteral("User.mdb")));
        QVERIFY(link.open(QIODevice::WriteOnly));
        link.write(m_server.uri().toUtf8() + "\n");
        link.close();
        QVERIFY(link.setPermissions(link.permissions() | QFileDevice::ReadOther));
        QByteArray direct, linked;
        runTool({QStringLiteral("check"), m_server.uri()}, &direct);
        runTool({QStringLiteral("check"), link.fileName()}, &linked);
        QCOMPARE(linked, direct);
    }

    // Nothing of the export goes out before the database shows it has the tables.
    void aDatabaseWithoutTheTablesExportsNothing()
    {
        QByteArray written;
        QVERIFY(runTool({QStringLiteral("export"), m_server.uri(QStringLiteral("postgres"))}, &written) != 0);
        QCOMPARE(written, QByteArray());
    }

    // A right a login role has only as it may become another role (NOINHERIT, SET ROLE) or from everybody
    // is a right all the same: the check names it, and where it comes from.
    void theCheckNamesRightsThroughOtherRoles()
    {
        freshTables();
        PGconn *conn = PQconnectdb(m_server.uri().toUtf8().constData());
        PQclear(PQexec(conn, "DROP ROLE IF EXISTS mitglied; DROP ROLE IF EXISTS gruppe;"
                             "CREATE ROLE gruppe; GRANT CREATE ON SCHEMA public TO gruppe;"
                             "GRANT UPDATE ON public.\"Benutzer\" TO gruppe;"
                             "CREATE ROLE mitglied LOGIN NOINHERIT IN ROLE gruppe"));
        QByteArray report;
        runTool({QStringLiteral("check"), m_server.uri()}, &report);
        PQclear(PQexec(conn, "GRANT CREATE ON SCHEMA public TO PUBLIC"));
        QByteArray everybody;
        runTool({QStringLiteral("check"), m_server.uri()}, &everybody);
        PQclear(PQexec(conn, "REVOKE CREATE ON SCHEMA public FROM PUBLIC; DROP OWNED BY gruppe;"
                             "DROP ROLE mitglied; DROP ROLE gruppe"));
        PQfinish(conn);
        const QString said = QString::fromUtf8(report);
        QVERIFY2(
            said.contains(u"Die Rolle \u201Emitglied\u201C darf im Schema \u201Epublic\u201C anlegen (als "
                          u"Mitglied von \u201Egruppe\u201C)") &&
                said.contains(u"REVOKE \"gruppe\" FROM \"mitglied\"") &&
                said.contains(u"\u201Emitglied\u201C darf in die Tabellen"),
            qPrintable(said));
        QVERIFY2(everybody.contains("REVOKE CREATE ON SCHEMA \"public\" FROM PUBLIC"), everybody.constData());
    }

    // Tables or a schema another role made to stand in for the program's own: a look-alike table whose
    // name differs only in case, or a schema named like the login role, which its search path names
    // first. Neither is read, and neither is written.
    void anotherRolesTablesAreNeverTakenForTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("made"); // by the other role; %1 the login role
        QTest::addColumn<QString>("command");
        QTest::newRow("look-alike table")
            << "CREATE TABLE public.funktionen (id int PRIMARY KEY, \"Titel\" varchar(50), \"inGruppe\" int);"
               "INSERT INTO public.funktionen VALUES (1, 'faelscher', 0);"
               "CREATE TABLE public.benutzer (id int PRIMARY KEY, \"User\" varchar(20), \"Admin\" boolean);"
               "INSERT INTO public.benutzer VALUES (1, 'faelscher', true)"
            << "tree";
        QTest::newRow("schema of the login role's name")
            << "CREATE SCHEMA \"%1\"; GRANT USAGE ON SCHEMA \"%1\" TO PUBLIC;"
               "CREATE TABLE \"%1\".\"Benutzer\" (id int PRIMARY KEY, \"User\" varchar(20), \"Admin\" "
               "boolean);"
               "GRANT ALL ON \"%1\".\"Benutzer\" TO PUBLIC; INSERT INTO \"%1\".\"Benutzer\" VALUES (1, "
               "'faelscher', true)"
            << "users";
    }
    void anotherRolesTablesAreNeverTakenForTheProgramsOwn()
    {
        QFETCH(QString, made);
        QFETCH(QString, command);
        freshTables();
        if (!m_faelscher) {
            QVERIFY2(m_server.addPasswordRole(QStringLiteral("faelscher"), QStringLiteral("pw3")),
                     qPrintable(m_server.failure()));
            m_faelscher = true;
        }
        store::Connection admin;
        admin.setConnectionString(connectionStringFor(m_server.uri()));
        admin.execute(QStringLiteral("insert into Benutzer (User, Admin) values (\"chef\", true)"));
        admin.execute(QStringLiteral("insert into Funktionen (Titel, inGruppe) values (\"Echt\", 0)"));
        PGconn *owner = PQconnectdb(m_server.uri().toUtf8().constData());
        const QByteArray login = PQuser(owner);
        PQclear(PQexec(owner, "GRANT CREATE ON DATABASE sicherheit TO faelscher"));
        PGconn *other =
            PQconnectdb((m_server.uriAs(QStringLiteral("faelscher")) + QStringLiteral("&password=pw3"))
                            .toUtf8()
                            .constData());
        PGresult *done = PQexec(other, made.arg(QString::fromUtf8(login)).toUtf8().constData());
        QVERIFY2(PQresultStatus(done) == PGRES_COMMAND_OK, PQerrorMessage(other));
        PQclear(done);
        PQfinish(other);
        QByteArray shown;
        const int exit = runTool({command, m_server.uri()}, &shown);
        PQclear(PQexec(owner,
                       ("DROP TABLE IF EXISTS public.funktionen, public.benutzer; DROP SCHEMA IF EXISTS \"" +
                        login + "\" CASCADE")
                           .constData()));
        PQfinish(owner);
        QCOMPARE(exit, 0);
        QVERIFY2(!shown.contains("faelscher") && shown.contains(command == u"tree" ? "Echt" : "chef"),
                 shown.constData());
    }

    // One table of the server's refusals and their German words; libpq's and the server's own text
    // follows on the same line. A refusal to write says that nothing was stored.
    void serverRefusalsAreToldInGerman_data()
    {
        QTest::addColumn<QString>("parameters"); // added to the URI
        QTest::addColumn<QString>("statement");  // empty: open "Benutzer" as a table set
        QTest::addColumn<QString>("expected");
        const QString denied = QStringLiteral("keine Berechtigung f\u00FCr \u201EBenutzer\u201C");
        QTest::newRow("no right to write")
            << "&user=leser"
            << "insert into Benutzer (User) values (\"x\")"
            << denied + QStringLiteral("; die \u00C4nderung wurde nicht gespeichert (");
        QTest::newRow("no right to read") << "&user=leser"
                                          << "select * from Benutzer" << denied + QStringLiteral(" (");
        QTest::newRow("statement time-out") << "&options=-c%20statement_timeout%3D100"
                                            << "select PG_SLEEP(2)"
                                            << "hat die Anweisung abgebrochen: sie dauerte l\u00E4nger";
        QTest::newRow("too many connections") << "&user=voll"
                                              << ""
                                              << "Zu viele Verbindungen zum Datenbankserver";
        QTest::newRow("database closed") << "&dbname=zu"
                                         << ""
                                         << "nimmt zurzeit keine Verbindungen an; ein Administrator";
        QTest::newRow("no security tables")
            << "&dbname=postgres"
            << ""
            << "enth\u00E4lt keine Tabellen der Sicherheitsdatenbank; angelegt";
        const QString socket =
            QUrlQuery(QUrl(m_server.uri())).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        QTest::newRow("unknown link parameter")
            << "&sslmod=require"
            << ""
            << QStringLiteral("\u201Esicherheit auf %1\u201C nennt den Parameter \u201Esslmod\u201C, den es "
                              "nicht gibt")
                   .arg(socket);
        QTest::newRow("no server there") << "&port=1"
                                         << ""
                                         << "ist nicht erreichbar (connection to";
    }

    void serverRefusalsAreToldInGerman()
    {
        QFETCH(QString, parameters);
        QFETCH(QString, statement);
        QFETCH(QString, expected);
        freshTables();
        PGconn *admin = PQconnectdb(m_server.uri().toUtf8().constData());
        PQclear(PQexec(admin, "DROP ROLE IF EXISTS leser, voll; CREATE ROLE leser LOGIN; "
                              "CREATE ROLE voll LOGIN CONNECTION LIMIT 0"));
        PQclear(PQexec(admin, "CREATE DATABASE zu ALLOW_CONNECTIONS false"));
        PQfinish(admin);
        store::Connection db;
        db.setConnectionString(connectionStringFor(m_server.uri() + parameters));
        QString message;
        try {
            statement.isEmpty() ? static_cast<void>(testsupport::openUsers(db))
                                : static_cast<void>(db.execute(statement));
        } catch (const store::StoreError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(message.contains(u"Rolle \u201Eleser\u201C") == parameters.contains(u"leser"),
                 qPrintable(message));
        QVERIFY2(!message.contains(u'\n') && !message.contains(u'\t'), qPrintable(message));
        QCOMPARE(message.contains(u"nicht gespeichert"), expected.contains(u"nicht gespeichert"));
    }

    // A statement prepared before another program added a field to its table: the server refuses the
    // plan it kept, inside a transaction and outside one, and the statement is prepared again.
    void aFieldAddedMeanwhileLeavesSavesWorking()
    {
        freshTables();
        store::Connection db;
        db.setConnectionString(connectionStringFor(m_server.uri()));
        auto users = testsupport::openUsers(db);
        users->insertRecord({QVariant(), QStringLiteral("anna")});
        store::pg::Session other;
        other.connect(m_server.uri());
        for (const QString &name : {QStringLiteral("eins"), QStringLiteral("zwei")}) {
            db.execute(QStringLiteral("select * from Benutzer where User = \"anna\""));
            other.exec(QStringLiteral("ALTER TABLE public.\"Benutzer\" ADD COLUMN \"%1\" integer").arg(name),
                       {});
            users->edit();
            users->field(QStringLiteral("RealName")).setAsString(name);
            users->post();
            db.execute(QStringLiteral("select * from Benutzer where User = \"anna\""));
            QCOMPARE(count(QStringLiteral("Benutzer"), QStringLiteral("WHERE \"RealName\" = '%1'").arg(name)),
                     1);
        }
    }

    // The server ends a session left idle too long: the next step makes it again before it sends anything.
    void aSessionTheServerEndedWhileIdleIsMadeAgain()
    {
        freshTables();
        store::Connection db;
        db.setConnectionString(connectionStringFor(m_server.uri()));
        auto users = testsupport::openUsers(db);
        store::pgSession(db).exec(QStringLiteral("SET idle_session_timeout = 100"), {});
        QTest::qWait(600);
        users->insertRecord({QVariant(), QStringLiteral("anna")});
        QCOMPARE(count(QStringLiteral("Benutzer")), 1);
    }

    // A reconnect goes to the server first reached: a link file rewritten meanwhile to another target is
    // refused as a replaced database file is, and the session goes nowhere else.
    void aRewrittenLinkFileIsRefusedAtTheReconnect()
    {
        freshTables();
        QTemporaryDir dir;
        QFile link(dir.filePath(QStringLiteral("User.mdb")));
        const auto writeLink = [&link](const QString &uri) {
            QVERIFY(link.open(QIODevice::WriteOnly | QIODevice::Truncate));
            link.write(uri.toUtf8() + "\n");
            link.close();
        };
        writeLink(m_server.uri());
        store::Connection db;
        db.setConnectionString(connectionStringFor(link.fileName()));
        const QString insert = QStringLiteral("insert into Benutzer (User) values (\"x\")");
        db.execute(insert);
        writeLink(m_server.uri(QStringLiteral("postgres")));
        store::pg::Session admin;
        admin.connect(m_server.uri());
        admin.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                  "application_name = 'sicherheit' AND pid <> pg_backend_pid()"),
                   {});
        QTest::qWait(300); // the server's word that it ended the session arrives
        EXPECT_STORE_ERROR_CONTAINING(db.execute(insert), QStringLiteral("ersetzt"));
        writeLink(m_server.uri()); // back as it was: the same server again
        db.execute(insert);
        QCOMPARE(count(QStringLiteral("Benutzer")), 2);
    }

    void aPasswordLibpqLacksIsAskedFor_data()
    {
        QTest::addColumn<QStringList>("answers"); // "-" cancels
        QTest::addColumn<QString>("refusal");     // empty: connected
        QTest::newRow("right at once") << QStringList{QStringLiteral("pw1")} << QString();
        QTest::newRow("wrong, then right")
            << QStringList{QStringLiteral("falsch"), QStringLiteral("pw1")} << QString();
        QTest::newRow("cancelled") << QStringList{QStringLiteral("-")} << QStringLiteral("abgebrochen");
        QTest::newRow("wrong three times")
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
            << QStringLiteral("hat die Anmeldung abgelehnt: Kennwort falsch f\u00FCr die Rolle");
        QTest::newRow("nobody to ask")
            << QStringList() << QStringLiteral("es wurde keines gefunden: weder in");
    }

    void aPasswordLibpqLacksIsAskedFor()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, refusal);
        static bool made = false;
        if (!made) {
            made = m_server.addPasswordRole(QStringLiteral("verwalter"), QStringLiteral("pw1"));
            QVERIFY2(made, qPrintable(m_server.failure()));
        }
        // Each case starts with nothing typed: a password typed once is kept for the process's life.
        store::forgetServerPassword(m_server.uriAs(QStringLiteral("verwalter")));
        QStringList asked;
        if (!answers.isEmpty()) {
            store::setServerPasswordPrompt([&](const QString &server) -> std::optional<QString> {
                asked << server;
                const QString answer = answers.value(static_cast<int>(asked.size()) - 1, QStringLiteral("-"));
                return answer == u"-" ? std::nullopt : std::optional<QString>(answer);
            });
        }
        store::pg::Session s;
        QString error;
        try {
            s.connect(m_server.uriAs(QStringLiteral("verwalter")));
        } catch (const store::StoreError &e) {
            error = e.message();
        }
        store::setServerPasswordPrompt(nullptr);
        QCOMPARE(asked.size(), answers.size());
        QVERIFY(answers.isEmpty() || asked.value(0).startsWith(u"sicherheit auf "));
        if (refusal.isEmpty())
            QVERIFY2(s.isConnected(), qPrintable(error));
        else
            QVERIFY2(error.contains(refusal), qPrintable(error));
    }

    // verify-full checks the server against a root certificate that libpq takes from ~/.postgresql/root.crt
    // or sslrootcert= only, never from the system's; the password prompt says where TLS does not protect
    // the password.
    void tlsChecksTheServerAgainstTheRootCertificateItIsGiven()
    {
        PgServer tls;
        tls.listenWithTls();
        if (!tls.start()) {
            if (!tls.skipReason().isEmpty())
                QSKIP(qPrintable(tls.skipReason()));
            QFAIL(qPrintable(tls.failure()));
        }
        QVERIFY2(tls.addPasswordRole(QStringLiteral("verwalter"), QStringLiteral("pw1")),
                 qPrintable(tls.failure()));
        QStringList asked;
        store::setServerPasswordPrompt([&asked](const QString &server) -> std::optional<QString> {
            asked << server;
            return QStringLiteral("pw1");
        });
        const QString root = QStringLiteral("&sslrootcert=") + tls.rootCertificate();
        const auto connect = [&](const QString &parameters) {
            store::pg::Session s;
            try {
                s.connect(tls.tcpUri(QStringLiteral("user=verwalter&") + parameters));
                const auto ssl =
                    s.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), {});
                return QString::fromUtf8(PQgetvalue(ssl.get(), 0, 0));
            } catch (const store::StoreError &e) {
                return e.message();
            }
        };
        if (QFileInfo::exists(QDir::homePath() + QStringLiteral("/.postgresql/root.crt")))
            QSKIP("this account has a root certificate of its own for libpq");
        const QString refused = connect(QStringLiteral("sslmode=verify-full"));
        QVERIFY2(refused.contains(u"Zertifikat l\u00E4sst sich nicht pr\u00FCfen") &&
                     !refused.contains(u'\n'),
                 qPrintable(refused));
        QVERIFY(asked.isEmpty());
        QCOMPARE(connect(QStringLiteral("sslmode=verify-full") + root), QStringLiteral("t"));
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.last().startsWith(QStringLiteral("sicherheit auf localhost, Port ")) &&
                     !asked.last().contains(u"TLS"),
                 qPrintable(asked.last()));
        QCOMPARE(connect(QStringLiteral("sslmode=require")), QStringLiteral("t"));
        QVERIFY2(asked.last().contains(u"ohne TLS-Schutz: sslmode=require"), qPrintable(asked.last()));
        store::setServerPasswordPrompt(nullptr);
    }

    void aTableSetKeepsItsRowsOnTheServer()
    {
        freshTables();
        store::Connection mine;
        mine.setConnectionString(connectionStringFor(m_server.uri()));
        mine.connect();
        QVERIFY(mine.isServer());
        auto users = testsupport::openUsers(mine);
        users->insertRecord({QVariant(), QStringLiteral("anna"), QStringLiteral("AN"),
                             QStringLiteral("anna_nt"), QStringLiteral("x'\"y"), QStringLiteral("Anna"),
                             true});
        QVERIFY(users->field(QStringLiteral("id")).asInteger() > 0);
        users->edit();
        users->field(QStringLiteral("RealName")).setAsString(QStringLiteral("Anna Neu"));
        users->post();

        store::Connection other;
        other.setConnectionString(connectionStringFor(m_server.uri()));
        auto theirs = testsupport::openUsers(other, QStringLiteral("Theirs"));
        QCOMPARE(theirs->recordCount(), 1);
        QCOMPARE(theirs->field(QStringLiteral("RealName")).asString(), QStringLiteral("Anna Neu"));
        QCOMPARE(theirs->field(QStringLiteral("Passwort")).asString(), QStringLiteral("x'\"y"));
        QCOMPARE(theirs->field(QStringLiteral("Admin")).value(), QVariant(true));

        // Two administrators on one user: the later post finds the field changed and stores nothing.
        theirs->edit();
        theirs->field(QStringLiteral("RealName")).setAsString(QStringLiteral("Von nebenan"));
        theirs->post();
        users->edit();
        users->field(QStringLiteral("RealName")).setAsString(QStringLiteral("Meins"));
        EXPECT_STORE_ERROR_CONTAINING(users->post(), QStringLiteral("inzwischen von einem anderen Programm"));
        users->cancel();
        // A row another program holds locked: the post waits a moment, then says so and keeps the typing.
        {
            store::Connection::Transaction holding(other, QStringLiteral("Test"));
            other.execute(QStringLiteral("update Benutzer set NTUser=\"gehalten\""));
            users->edit();
            users->field(QStringLiteral("RealName")).setAsString(QStringLiteral("Meins"));
            EXPECT_STORE_ERROR_CONTAINING(users->post(),
                                          QStringLiteral("von einem anderen Programm gesperrt"));
            QCOMPARE(users->field(QStringLiteral("RealName")).asString(), QStringLiteral("Meins"));
        }
        users->cancel();
        QCOMPARE(users->field(QStringLiteral("RealName")).asString(), QStringLiteral("Von nebenan"));

        {
            store::Connection::Transaction transaction(mine, QStringLiteral("Test"));
            users->insertRecord({QVariant(), QStringLiteral("bert")});
            QCOMPARE(users->recordCount(), 2);
        }
        QCOMPARE(users->recordCount(), 1);
        QCOMPARE(count(QStringLiteral("Benutzer")), 1);
        users->remove();
        QCOMPARE(count(QStringLiteral("Benutzer")), 0);

        // The character 0 (a scrambled ">") is kept whole; the one character kept in its place on the
        // server is refused, and nothing of that row is stored.
        const QString zero = QStringLiteral("a") + QChar(0) + u'b';
        users->insertRecord({QVariant(), zero});
        QCOMPARE(
            count(QStringLiteral("Benutzer"), QStringLiteral("WHERE \"User\" = 'a' || chr(65535) || 'b'")),
            1);
        users->close();
        users->open();
        QCOMPARE(users->field(QStringLiteral("User")).asString(), zero);
        users->remove();
        EXPECT_STORE_ERROR_CONTAINING(users->insertRecord({QVariant(), QStringLiteral("a\uFFFFb")}),
                                      QStringLiteral("Zeichen U+FFFF"));
        QCOMPARE(count(QStringLiteral("Benutzer")), 0);
        // The designed statements reach the server's tables by their own names.
        mine.execute(QStringLiteral("insert into benutzer (user, ntuser) values (\"Jet\", \"jet\")"));
        QCOMPARE(count(QStringLiteral("Benutzer"), QStringLiteral("WHERE \"NTUser\" = 'jet'")), 1);
    }

    // As on a file, a transaction holds the write lock from its start: what it checked stays so until it
    // commits, and another program's transaction waits a moment, is told, and can begin once it is free.
    void aTransactionHoldsTheWriteLockFromItsStart()
    {
        freshTables();
        store::Connection first;
        store::Connection second;
        first.setConnectionString(connectionStringFor(m_server.uri()));
        second.setConnectionString(connectionStringFor(m_server.uri()));
        {
            store::Connection::Transaction holding(first, QStringLiteral("Test"));
            EXPECT_STORE_ERROR_CONTAINING(store::Connection::Transaction(second, QStringLiteral("Test")),
                                          QStringLiteral("von einem anderen Programm gesperrt"));
            EXPECT_STORE_ERROR_CONTAINING(
                second.execute(QStringLiteral("insert into Benutzer (User) values (\"neu\")")),
                QStringLiteral("von einem anderen Programm gesperrt"));
        }
        store::Connection::Transaction free(second, QStringLiteral("Test"));
        second.execute(QStringLiteral("insert into Benutzer (User) values (\"neu\")"));
        free.commit();
        QCOMPARE(count(QStringLiteral("Benutzer")), 1);
    }

    // The connection lost while the server commits: whether the change is stored is not known, and the
    // message says so rather than that nothing was stored.
    void aConnectionLostAtTheCommitLeavesTheOutcomeOpen()
    {
        freshTables();
        store::pg::Session admin;
        admin.connect(m_server.uri());
        admin.exec(
            QStringLiteral("CREATE OR REPLACE FUNCTION public.end_session() RETURNS trigger LANGUAGE plpgsql "
                           "AS 'BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END'"),
            {});
        admin.exec(QStringLiteral(
                       "CREATE CONSTRAINT TRIGGER at_commit AFTER INSERT ON public.\"Benutzer\" DEFERRABLE "
                       "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.end_session()"),
                   {});
        store::Connection db;
        db.setConnectionString(connectionStringFor(m_server.uri()));
        EXPECT_STORE_ERROR_CONTAINING(
            db.execute(QStringLiteral("insert into Benutzer (User) values (\"a\")")),
            QStringLiteral("ob die Änderung gespeichert wurde, ist ungewiss"));
        admin.exec(QStringLiteral("DROP TRIGGER at_commit ON public.\"Benutzer\""), {});
        // The next step makes the connection again.
        db.execute(QStringLiteral("delete from Benutzer"));
        QCOMPARE(count(QStringLiteral("Benutzer")), 0);
    }

    void aStoppedServerLosesNothingAndIsReachedAgain()
    {
        freshTables();
        store::Connection conn;
        conn.setConnectionString(connectionStringFor(m_server.uri()));
        auto users = testsupport::openUsers(conn);
        users->insertRecord({QVariant(), QStringLiteral("anna")});
        users->edit();
        users->field(QStringLiteral("RealName")).setAsString(QStringLiteral("getippt"));
        m_server.stop();
        EXPECT_STORE_ERROR_CONTAINING(users->post(), QStringLiteral("unterbrochen"));
        QCOMPARE(users->state(), store::DataState::Edit);
        QCOMPARE(users->field(QStringLiteral("RealName")).asString(), QStringLiteral("getippt"));
        QVERIFY2(m_server.restart(), qPrintable(m_server.failure()));
        users->post();
        QCOMPARE(users->state(), store::DataState::Browse);
        QCOMPARE(count(QStringLiteral("Benutzer"), QStringLiteral("WHERE \"RealName\" = 'getippt'")), 1);
    }

    void theToolMakesTheTablesAndALinkFileLeadsToThem()
    {
        dropTables();
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("User.mdb"));
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_server.uri().toUtf8() + "\n");
        file.close();
        const QString tool = QStringLiteral(SICHERHEIT_BIN_DIR "/sicherheit-db");
        QCOMPARE(QProcess::execute(tool, {QStringLiteral("init"), link, QStringLiteral("--admin"),
                                          QStringLiteral("chef"), QStringLiteral("--password"),
                                          QStringLiteral("geheim12"), QStringLiteral("--account"),
                                          QStringLiteral("chef")}),
                 0);
        QCOMPARE(count(QStringLiteral("Benutzer")), 1);
        // A second init would overwrite an administrator's work: refused, nothing changed.
        QVERIFY(QProcess::execute(tool, {QStringLiteral("init"), m_server.uri(), QStringLiteral("--admin"),
                                         QStringLiteral("x"), QStringLiteral("--password"),
                                         QStringLiteral("geheim12")}) != 0);
        QCOMPARE(count(QStringLiteral("Benutzer")), 1);
        // A generated demo of a given size goes there too, in batches larger than one statement's; what its
        // tables take there decides whether opening it shows its progress.
        const auto stored = [&link] {
            store::Connection db;
            db.setConnectionString(connectionStringFor(link));
            db.connect();
            return db.storedBytes();
        };
        const qint64 oneUser = stored();
        dropTables();
        QCOMPARE(QProcess::execute(tool, {QStringLiteral("demo"), link, QStringLiteral("--users"),
                                          QStringLiteral("300"), QStringLiteral("--functions"),
                                          QStringLiteral("600"), QStringLiteral("--assignments"),
                                          QStringLiteral("900")}),
                 0);
        QCOMPARE(count(QStringLiteral("Benutzer")), 300);
        QCOMPARE(count(QStringLiteral("Funktionen_Benutzer")), 900);
        QVERIFY2(stored() > oneUser + 1800 * 20, qPrintable(QString::number(stored() - oneUser)));
        // A password in the link is refused before anything is sent.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("postgresql://postgres:geheim@localhost/sicherheit\n");
        file.close();
        EXPECT_STORE_ERROR_CONTAINING(store::Connection::serverOf(link),
                                      QStringLiteral("enthält ein Kennwort"));
    }

    void copyingToTheServerAndBackKeepsEveryTableExactly()
    {
        dropTables();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("demo.mdb"));
        const QString back = dir.filePath(QStringLiteral("back.mdb"));
        QCOMPARE(runTool({QStringLiteral("demo"), file}), 0);
        QCOMPARE(runTool({QStringLiteral("copy"), file, m_server.uri()}), 0);
        QCOMPARE(runTool({QStringLiteral("copy"), m_server.uri(), back}), 0);
        QByteArray original, onServer, returned;
        QCOMPARE(runTool({QStringLiteral("export"), file}, &original), 0);
        QCOMPARE(runTool({QStringLiteral("export"), m_server.uri()}, &onServer), 0);
        QCOMPARE(runTool({QStringLiteral("export"), back}, &returned), 0);
        QVERIFY(original.contains("Kundenstamm"));
        QCOMPARE(onServer, original);
        QCOMPARE(returned, original);
        // A target that holds data is not touched.
        QVERIFY(runTool({QStringLiteral("copy"), file, m_server.uri()}) != 0);
        QCOMPARE(count(QStringLiteral("Benutzer")), 4);

        // A scrambled password with the character 0 goes there and back exactly; a text the server cannot
        // hold is refused before anything is made.
        dropTables();
        store::Connection db;
        db.setConnectionString(connectionStringFor(back));
        auto users = testsupport::openUsers(db);
        users->edit();
        users->field(QStringLiteral("Passwort")).setAsString(QStringLiteral("a") + QChar(0) + u'b');
        users->post();
        users->close();
        db.disconnect();
        QCOMPARE(runTool({QStringLiteral("export"), back}, &original), 0);
        QCOMPARE(runTool({QStringLiteral("copy"), back, m_server.uri()}), 0);
        QCOMPARE(runTool({QStringLiteral("export"), m_server.uri()}, &onServer), 0);
        QCOMPARE(onServer, original);
        dropTables();
        db.connect();
        users->open();
        users->edit();
        users->field(QStringLiteral("Passwort")).setAsString(QStringLiteral("a\uFFFFb"));
        users->post();
        db.disconnect();
        QCOMPARE(runTool({QStringLiteral("copy"), back, m_server.uri()}), 2);
        QVERIFY(!m_server.uri().isEmpty());
        store::Connection probe;
        probe.setConnectionString(connectionStringFor(m_server.uri()));
        probe.connect();
        QVERIFY(!probe.hasTable(QStringLiteral("Benutzer")));
    }

    // Rows stored with their own ids: the next row the program adds takes the id after the highest.
    void newRowsFollowTheIdsCopiedOrReadIn_data()
    {
        QTest::addColumn<bool>("readIn");
        QTest::newRow("copy") << false;
        QTest::newRow("import") << true;
    }
    void newRowsFollowTheIdsCopiedOrReadIn()
    {
        QFETCH(bool, readIn);
        dropTables();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("demo.mdb"));
        QCOMPARE(runTool({QStringLiteral("demo"), file}), 0);
        if (readIn) {
            const QString json = dir.filePath(QStringLiteral("demo.json"));
            QCOMPARE(runTool({QStringLiteral("export"), file, QStringLiteral("--out"), json}), 0);
            QCOMPARE(
                runTool({QStringLiteral("init"), m_server.uri(), QStringLiteral("--admin"),
                         QStringLiteral("chef"), QStringLiteral("--password"), QStringLiteral("geheim12")}),
                0);
            QCOMPARE(runTool({QStringLiteral("import"), m_server.uri(), json}), 0);
            // The server gives back what was read in, exactly as the file it came from; its journal (last)
            // has the import's own rows.
            QByteArray fromFile, fromServer;
            QCOMPARE(runTool({QStringLiteral("export"), file}, &fromFile), 0);
            QCOMPARE(runTool({QStringLiteral("export"), m_server.uri()}, &fromServer), 0);
            QCOMPARE(fromServer.left(fromServer.indexOf("\"Protokoll\"")),
                     fromFile.left(fromFile.indexOf("\"Protokoll\"")));
        } else {
            QCOMPARE(runTool({QStringLiteral("copy"), file, m_server.uri()}), 0);
        }
        store::Connection db;
        db.setConnectionString(connectionStringFor(m_server.uri()));
        for (const auto &[table, insert] :
             {std::pair{"Benutzer", "insert into Benutzer (User) values (\"neu\")"},
              std::pair{"Funktionen", "insert into Funktionen (Titel, inGruppe) values (\"neu\", 0)"},
              std::pair{"Funktionen_Benutzer", "insert into Funktionen_Benutzer (Funktion) values (1)"}}) {
            const int highest = count(QString::fromLatin1(table), QStringLiteral("WHERE id > 0"), "max(id)");
            db.execute(QString::fromLatin1(insert));
            QCOMPARE(count(QString::fromLatin1(table), QStringLiteral("WHERE id = %1").arg(highest + 1)), 1);
        }
    }

private:
    void dropTables() { store::Connection::dropServerTables(m_server.uri(), schema::allTableNames()); }
    void freshTables()
    {
        dropTables();
        store::Connection::createServerTables(m_server.uri(), schema::serverCreateStatements(),
                                              schema::allTableNames());
    }
    int count(const QString &table, const QString &where = QString(), const char *what = "count(*)")
    {
        store::pg::Session s;
        s.connect(m_server.uri());
        const store::pg::ResultPtr r = s.exec(
            QStringLiteral("SELECT %1 FROM %2 %3").arg(QLatin1String(what), s.qualified(table), where), {});
        return QByteArray(PQgetvalue(r.get(), 0, 0)).toInt();
    }

    PgServer m_server;
    bool m_faelscher = false;
};

QTEST_GUILESS_MAIN(TestPg)
#include "tst_pg.moc"
