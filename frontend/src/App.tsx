export function App() {
  return (
    <main className="app-shell">
      <h1>Marqen</h1>
    </main>
  );
}
