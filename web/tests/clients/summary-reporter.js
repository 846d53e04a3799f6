// CTest logs show the end of the output: finish with one line that says
// plainly whether anything failed.
export default class SummaryReporter {
  onTestRunEnd(testModules, unhandledErrors, reason) {
    const failed = testModules.filter((m) => m.state() === 'failed').length;
    const verdict = reason === 'passed' && unhandledErrors.length === 0 ? 'PASSED' : 'FAILED';
    console.log(`web unit tests ${verdict}: ${failed} of ${testModules.length} test files failed, ${unhandledErrors.length} unhandled errors`);
  }
}
