// Fills a data directory with generated companies and contacts:
//   zephra_generate DATA_DIR [COMPANIES]
#include "DataGenerator.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // The application object is built first so that arguments() returns the command line as
    // QStrings: index 0 is the program, index 1 the data directory and index 2 the optional
    // company count.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    // Exit code 2 marks a usage error, kept apart from 1, which marks a failed generation.
    if (args.size() < 2) {
        out << "usage: zephra_generate DATA_DIR [COMPANIES]\n";
        return 2;
    }
    zephra::bench::GeneratorOptions options;
    // toInt turns a count that isn't a number into 0, and that 0 is passed on as the company
    // count.
    if (args.size() > 2)
        options.companies = args.at(2).toInt();
    // The timer covers only the generation call, not the argument handling before it.
    QElapsedTimer t;
    t.start();
    try {
        const auto r = zephra::bench::GenerateDataDirectory(args.at(1), options);
        out << r.companies << " companies, " << r.contacts << " contacts, " << r.meetings << " meetings in "
            << t.elapsed() << " ms\n";
    } catch (const std::exception& e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
    return 0;
}
