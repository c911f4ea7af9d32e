// The user guide, opened from Help > User Manual.
import { Modal } from './Modal';

export function UserGuide(props: { onClose: () => void }) {
  return (
    <Modal title="User Guide" maxWidth={640} onClose={props.onClose}>
      <div className="guide">
        <p>Your clipboard, saved. Brindlemoor keeps a searchable history of everything you copy.</p>
        <h3>Basics</h3>
        <ul>
          <li>
            Copy something with <code>Ctrl+C</code> and it shows up here.
          </li>
          <li>Click a clip to see its full content on the right.</li>
          <li>
            Hit <strong>Use for Paste</strong> to load it back into your clipboard.
          </li>
        </ul>
        <h3>Shortcuts</h3>
        <table>
          <tbody>
            <tr>
              <td><kbd>Ctrl+Shift+Alt+V</kbd></td>
              <td>Toggle the window</td>
            </tr>
            <tr>
              <td><kbd>↑</kbd> <kbd>↓</kbd></td>
              <td>Move through clips</td>
            </tr>
            <tr>
              <td><kbd>Enter</kbd></td>
              <td>Paste selected clip</td>
            </tr>
            <tr>
              <td><kbd>Delete</kbd></td>
              <td>Remove selected clip</td>
            </tr>
            <tr>
              <td><kbd>Esc</kbd></td>
              <td>Clear selection</td>
            </tr>
            <tr>
              <td><kbd>F2</kbd></td>
              <td>Rename selected clip</td>
            </tr>
            <tr>
              <td><kbd>Space</kbd></td>
              <td>Tick selected clip</td>
            </tr>
          </tbody>
        </table>
        <h3>Tags</h3>
        <p>
          Brindlemoor figures out what you copied. Code, SQL, JSON, URLs, commands, and images get tagged
          automatically. Filter by tag in the sidebar.
        </p>
        <h3>Pins &amp; Secrets</h3>
        <ul>
          <li>
            <strong>Pin</strong> a clip to stick it at the top. Pinned clips won't get auto-deleted.
          </li>
          <li>
            Mark something as <strong>Secret</strong> to encrypt it with your OS keychain. You'll only see asterisks
            until you paste it.
          </li>
        </ul>
        <h3>Cleanup</h3>
        <p>
          Set up auto-cleanup in the sidebar. Old clips that haven't been used get removed on a schedule. Pinned and
          secret clips are never touched.
        </p>
        <h3>Images</h3>
        <p>Screenshots and copied images get captured too. You can preview them and export as PNG.</p>
      </div>
    </Modal>
  );
}
